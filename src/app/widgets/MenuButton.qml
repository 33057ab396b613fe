// One entry of the side menu: icon, and while the menu is wide its label and optional trailing
// arrow. The highlighted entry has a faint white background.
import QtQuick
import QtQuick.Controls

ItemDelegate {
    id: entry
    property string iconName
    property string label
    property bool isSelected: false
    property bool expanded: true
    property string trailingIcon: ""

    implicitHeight: 48
    hoverEnabled: true
    leftPadding: expanded ? 16 : 0
    rightPadding: expanded ? 10 : 0

    background: Rectangle {
        color: entry.isSelected ? Qt.rgba(1, 1, 1, 0x1F / 255) : "transparent"
        Rectangle {
            anchors.fill: parent
            color: "white"
            opacity: entry.down ? 0.12 : (entry.hovered ? 0.05 : 0)
        }
    }

    contentItem: Item {
        implicitHeight: 24
        Icon {
            id: icon
            name: entry.iconName
            opacity: 0.7
            // Narrow: the icon alone, centred.
            x: entry.expanded ? 0 : Math.round((parent.width - width) / 2)
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            visible: entry.expanded
            text: entry.label
            color: "white"
            opacity: 0.7
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.right: trailing.visible ? trailing.left : parent.right
            anchors.rightMargin: trailing.visible ? 6 : 0
            anchors.verticalCenter: parent.verticalCenter
        }
        Icon {
            id: trailing
            visible: entry.expanded && entry.trailingIcon !== ""
            name: entry.trailingIcon
            size: 18
            opacity: 0.7
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
