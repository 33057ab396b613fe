// The file area of the screens that work on files: a rounded panel 200 high with a folder icon,
// a line of text and, once something is chosen, a summary line and the delete button. A click
// anywhere but on the delete button opens the file dialog; where the screen takes drops, files
// dropped from the file manager arrive as their addresses. Hovered, its background is 90 % opaque.
import QtQuick
import QtQuick.Controls
import ZelkSuite

AbstractButton {
    id: area
    // A reader's press action clicks, as the mouse and the keys do.
    Accessible.onPressAction: if (enabled) clicked()
    property string label
    property string summary
    property bool acceptsDrops: false
    // Once something is chosen, the summary takes the place of the line instead of following it.
    property bool summaryReplacesLabel: false
    // Takes no files and no deletion just now (while a job runs); says why on hover.
    property bool locked: false
    property string lockedText
    readonly property bool labelShown: !(summaryReplacesLabel && summary !== "")
    signal deleteClicked()
    signal dropped(var urls)

    implicitHeight: Theme.fileAreaHeight
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: summary === "" ? label : labelShown ? label + ", " + summary : summary
    Accessible.description: locked ? lockedText : ""
    opacity: locked ? Theme.lockedOpacity : 1
    ToolTip.visible: locked && hovered
    ToolTip.delay: Theme.toolTipDelay
    ToolTip.text: lockedText
    Keys.onReturnPressed: area.clicked()
    Keys.onEnterPressed: area.clicked()

    background: Rectangle {
        radius: Theme.cardRadius
        color: Theme.cardBackground
        opacity: area.hovered ? Theme.hoverOpacity : 1
        border.width: 1
        border.color: Theme.cardBorder
    }
    FocusRing {
        radius: Theme.cardRadius + offset
    }
    contentItem: Item {
        Column {
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: Theme.spacingSmall
            Icon {
                name: "folder"
                size: Theme.scaled(48)
                opacity: Theme.textOpacity
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Label {
                objectName: "fileAreaLabel"
                visible: area.labelShown
                text: area.label
                color: Theme.text
                font.pixelSize: Theme.headingFontSize
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "fileAreaSummary"
                visible: area.summary !== ""
                text: area.summary
                color: Theme.text
                opacity: Theme.textOpacity
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
            }
            Button {
                objectName: "deleteButton"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                visible: area.summary !== ""
                flat: true
                text: Localizations.current.translate("delete")
                enabled: !area.locked
                icon.source: "qrc:/ZelkSuite/assets/icons/delete.svg"
                icon.color: Theme.danger
                Accessible.name: text
                anchors.horizontalCenter: parent.horizontalCenter
                onClicked: area.deleteClicked()
            }
        }
    }
    DropArea {
        objectName: "fileDropArea"
        anchors.fill: parent
        enabled: area.acceptsDrops && !area.locked
        onDropped: (drop) => {
            if (drop.hasUrls)
                area.dropped(drop.urls)
            drop.accept(Qt.CopyAction)
        }
    }
}
