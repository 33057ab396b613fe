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
    width: parent ? Math.min(parent.width, Theme.scaled(760)) : Theme.scaled(760)
    height: parent ? Math.min(parent.height * 0.8, implicitHeight) : implicitHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: Theme.spacing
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
        spacing: Theme.spacingMedium
        Item {
            width: parent.width
            height: Theme.controlHeight
            Label {
                objectName: "keyboardDisplay"
                text: panel.keyboardState.display
                color: Theme.text
                font.pixelSize: Theme.displayFontSize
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
                FocusRing {}
                width: Theme.scaled(48)
                height: Theme.controlHeight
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
                             Math.max(Theme.controlHeight, (panel.parent ? panel.parent.height * 0.8 : 600) - 2 * panel.padding - 2 * Theme.controlHeight - 2 * Theme.spacingMedium))
            contentWidth: width
            contentHeight: keyRows.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: keyRows
                width: parent.width
                spacing: Theme.scaled(6)
                Repeater {
                    // Each row with the keyboard it types on, so that its keys need nothing
                    // from around them.
                    model: panel.keyboardState.keyRows.map(row => ({ keys: row, keyboard: panel.keyboardState }))
                    // One row, centred, scrolling sideways where the panel is narrower.
                    delegate: Flickable {
                        id: keyRow
                        required property var modelData
                        width: parent ? parent.width : 0
                        height: Theme.controlHeight
                        contentWidth: Math.max(width, keys.implicitWidth)
                        contentHeight: height
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        interactive: keys.implicitWidth > width
                        Row {
                            id: keys
                            spacing: Theme.scaled(6)
                            x: Math.max(0, (keyRow.width - implicitWidth) / 2)
                            Repeater {
                                model: keyRow.modelData.keys.map(key => ({ key: key, keyboard: keyRow.modelData.keyboard }))
                                delegate: Button {
                                    required property var modelData
                                    objectName: "key_" + modelData.key
                                    // Within the key: its row clips at its edges.
                                    FocusRing {
                                        inside: true
                                    }
                                    width: Theme.scaled(48)
                                    height: Theme.controlHeight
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
            spacing: Theme.spacing
            anchors.horizontalCenter: parent.horizontalCenter
            Button {
                objectName: "keyboardBackspace"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                width: Theme.scaled(96)
                height: Theme.controlHeight
                icon.source: "qrc:/ZelkSuite/assets/icons/backspace.svg"
                icon.color: Theme.text
                Accessible.name: Localizations.current.translate("backspace")
                background: Rectangle { radius: Theme.scaled(6); color: Theme.dangerFill }
                onClicked: panel.keyboardState._backspace()
            }
            Button {
                objectName: "keyboardDone"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                width: Theme.scaled(96)
                height: Theme.controlHeight
                text: "Done"
                Accessible.name: text
                background: Rectangle { radius: Theme.scaled(6); color: Theme.successFill }
                onClicked: panel.keyboardState._submit()
            }
        }
    }
}
