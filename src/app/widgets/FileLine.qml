// One line of the file list: the file's name with, at its right, its size or what the path
// turned out to be (a folder, nothing there), the folder under them, and the button that takes
// the line off. Name and folder are cut in the middle where the line is too narrow, so that their
// start and end stay readable. Delete on the line or its button, or a press of the button, asks
// for the removal, with what it came from (the line, its button) and how (a key, the mouse), so
// that the focus that follows lands on the same kind of place.
import QtQuick
import QtQuick.Controls
import ZelkSuite

// An ItemDelegate, the control a reader knows as an item of a list (a plain Control would read as
// nothing in particular, whatever role it is given). A press on the line itself does nothing.
ItemDelegate {
    id: line
    required property int index
    required property string name
    required property string folder
    required property string sizeText
    required property string markKey
    readonly property string mark: markKey === "" ? "" : Localizations.current.translate(markKey)
    // What shows at the right of the name: the mark, or else the size.
    readonly property string trailingText: mark !== "" ? mark : sizeText
    // Takes no removal just now (while a job runs); says why to a reader.
    property bool locked: false
    property string lockedText
    signal removeAsked(int reason, bool fromButton)

    // The focus on the line, or on its button.
    function takeFocus(reason, onButton) {
        if (onButton)
            removeButton.forceActiveFocus(reason)
        else
            line.forceActiveFocus(reason)
    }

    objectName: "fileLine" + index
    width: parent ? parent.width : 0
    padding: Theme.spacingSmall
    implicitHeight: body.implicitHeight + topPadding + bottomPadding
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    contentItem: Item {}
    // One item to a reader: what the line shows, in the order it shows it.
    Accessible.role: Accessible.ListItem
    Accessible.name: line.name + (line.folder !== "" ? ", " + line.folder : "")
                     + (line.trailingText !== "" ? ", " + line.trailingText : "")
    Accessible.description: line.locked ? line.lockedText : ""
    Keys.onDeletePressed: line.removeAsked(Qt.TabFocusReason, false)

    background: Rectangle {
        radius: Theme.fieldRadius
        color: line.hovered ? Theme.highlight : "transparent"
    }
    // Inside: the list clips what lies beyond its lines.
    FocusRing {
        inside: true
        radius: Theme.fieldRadius
    }
    // The name with the size or the mark beside it, the folder under both; the button at the end,
    // beside the two.
    // Not the control's contentItem: that one is built late, and names inside it would not be.
    Item {
        id: body
        anchors.fill: parent
        anchors.leftMargin: line.leftPadding
        anchors.rightMargin: line.rightPadding
        anchors.topMargin: line.topPadding
        anchors.bottomMargin: line.bottomPadding
        implicitHeight: Math.max(nameLabel.implicitHeight + folderLabel.implicitHeight,
                                 removeButton.height)
        Label {
            id: nameLabel
            objectName: "fileLineName"
            anchors.left: parent.left
            anchors.right: trailing.left
            anchors.rightMargin: Theme.spacingSmall
            anchors.top: parent.top
            anchors.topMargin: (parent.height - nameLabel.implicitHeight - folderLabel.implicitHeight) / 2
            text: line.name
            color: Theme.text
            font.pixelSize: Theme.fontSize
            elide: Text.ElideMiddle
            Accessible.ignored: true
        }
        Label {
            id: folderLabel
            objectName: "fileLineFolder"
            anchors.left: parent.left
            anchors.right: removeButton.left
            anchors.rightMargin: Theme.spacingSmall
            anchors.top: nameLabel.bottom
            text: line.folder
            color: Theme.text
            opacity: Theme.textOpacity
            font.pixelSize: Theme.smallFontSize
            elide: Text.ElideMiddle
            Accessible.ignored: true
        }
        // The size of a file, or the mark of what is none.
        Row {
            id: trailing
            spacing: Theme.spacingTiny
            anchors.right: removeButton.left
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: nameLabel.verticalCenter
            Icon {
                visible: line.mark !== ""
                name: "warning"
                size: Theme.scaled(16)
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                objectName: line.mark !== "" ? "fileLineMark" : "fileLineSize"
                text: line.trailingText
                color: line.mark !== "" ? Theme.danger : Theme.text
                opacity: line.mark !== "" ? 1 : Theme.textOpacity
                font.pixelSize: Theme.smallFontSize
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
            }
        }
        ToolButton {
            id: removeButton
            objectName: "removeFileButton" + line.index
            // A reader's press action clicks, as the mouse and the keys do.
            Accessible.onPressAction: if (enabled) clicked()
            FocusRing {}
            readonly property string label: Localizations.current.translate("remove_file")
            width: Theme.smallButtonSize
            height: Theme.smallButtonSize
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            enabled: !line.locked
            icon.source: "qrc:/ZelkSuite/assets/icons/close.svg"
            icon.color: Theme.text
            icon.width: Theme.scaled(16)
            icon.height: Theme.scaled(16)
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Accessible.name: label.replace("{NAME}", line.name)
            ToolTip.visible: hovered || visualFocus
            ToolTip.delay: Theme.toolTipDelay
            ToolTip.text: Accessible.name
            // The focus moves on as it came: a ring after a key, none after a click.
            onClicked: line.removeAsked(visualFocus ? Qt.TabFocusReason : Qt.MouseFocusReason, true)
            Keys.onReturnPressed: line.removeAsked(Qt.TabFocusReason, true)
            Keys.onEnterPressed: line.removeAsked(Qt.TabFocusReason, true)
            Keys.onDeletePressed: line.removeAsked(Qt.TabFocusReason, true)
        }
    }
}
