// The on-screen keyboard: a modal panel that slides up from the bottom of the window. It shows
// one "•" per character of its text, the 46 keys in five rows, backspace and "Done". The red
// cross, a click outside and Escape close it without a result; "Done" reports the text.
import QtQuick
import QtQuick.Controls
import ZelkSuite

Popup {
    id: panel
    objectName: "virtualKeyboard"
    signal submitted(string result)
    readonly property VirtualKeyboardState keyboardState: VirtualKeyboardState {
        onSubmitted: (result) => {
            panel.close()
            panel.submitted(result)
        }
    }

    function openWith(initialText: string) {
        keyboardState.start(initialText)
        open()
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 760) : 760
    height: parent ? Math.min(parent.height * 0.8, implicitHeight) : implicitHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 16
    background: Rectangle {
        color: Theme.panelBackground
        radius: Theme.cardRadius
    }
    enter: Transition {
        NumberAnimation { property: "y"; from: panel.parent ? panel.parent.height : 0; duration: Theme.menuAnimationDuration; easing.type: Easing.OutCubic }
    }

    contentHeight: layout.implicitHeight

    Column {
        id: layout
        anchors.fill: parent
        spacing: 12
        Item {
            width: parent.width
            height: 48
            Label {
                objectName: "keyboardDisplay"
                text: panel.keyboardState.display
                color: Theme.text
                font.pixelSize: 28
                elide: Text.ElideRight
                anchors.left: parent.left
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
            }
            ToolButton {
                id: closeButton
                objectName: "keyboardClose"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                width: 48
                height: 48
                anchors.right: parent.right
                icon.source: "qrc:/ZelkSuite/assets/icons/close.svg"
                icon.color: Theme.danger
                Accessible.name: Localizations.current.translate("close")
                onClicked: panel.close()
            }
        }
        Flickable {
            width: parent.width
            // All five rows where the window is high enough; they scroll where it is not.
            height: Math.min(keyRows.implicitHeight,
                             Math.max(48, (panel.parent ? panel.parent.height * 0.8 : 600) - 2 * panel.padding - 48 - 48 - 24))
            contentWidth: width
            contentHeight: keyRows.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: keyRows
                width: parent.width
                spacing: 6
                Repeater {
                    // Each row with the keyboard it types on, so that its keys need nothing
                    // from around them.
                    model: panel.keyboardState.keyRows.map(row => ({ keys: row, keyboard: panel.keyboardState }))
                    // One row, centred, scrolling sideways where the panel is narrower.
                    delegate: Flickable {
                        id: keyRow
                        required property var modelData
                        width: parent ? parent.width : 0
                        height: 48
                        contentWidth: Math.max(width, keys.implicitWidth)
                        contentHeight: height
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        interactive: keys.implicitWidth > width
                        Row {
                            id: keys
                            spacing: 6
                            x: Math.max(0, (keyRow.width - implicitWidth) / 2)
                            Repeater {
                                model: keyRow.modelData.keys.map(key => ({ key: key, keyboard: keyRow.modelData.keyboard }))
                                delegate: Button {
                                    required property var modelData
                                    objectName: "key_" + modelData.key
                                    width: 48
                                    height: 48
                                    // "&" alone would be taken for a mnemonic marker and not shown.
                                    text: modelData.key === "&" ? "&&" : modelData.key
                                    focusPolicy: Qt.StrongFocus
                                    Accessible.name: modelData.key
                                    onClicked: modelData.keyboard._addChar(modelData.key)
                                }
                            }
                        }
                    }
                }
            }
        }
        Row {
            spacing: 16
            anchors.horizontalCenter: parent.horizontalCenter
            Button {
                objectName: "keyboardBackspace"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                width: 96
                height: 48
                icon.source: "qrc:/ZelkSuite/assets/icons/backspace.svg"
                icon.color: Theme.text
                Accessible.name: Localizations.current.translate("backspace")
                background: Rectangle { radius: 6; color: Theme.danger }
                onClicked: panel.keyboardState._backspace()
            }
            Button {
                objectName: "keyboardDone"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                width: 96
                height: 48
                text: "Done"
                Accessible.name: text
                background: Rectangle { radius: 6; color: Theme.success }
                onClicked: panel.keyboardState._submit()
            }
        }
    }
}
