// One entry of the side menu: icon, and while the menu is wide its label and optional trailing
// arrow. The highlighted entry has a faint white background.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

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

    contentItem: RowLayout {
        spacing: 12
        Icon {
            name: entry.iconName
            opacity: 0.7
            Layout.alignment: entry.expanded ? (Qt.AlignLeft | Qt.AlignVCenter) : Qt.AlignCenter
            Layout.fillWidth: !entry.expanded
        }
        Label {
            visible: entry.expanded
            text: entry.label
            color: "white"
            opacity: 0.7
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Icon {
            visible: entry.expanded && entry.trailingIcon !== ""
            name: entry.trailingIcon
            size: 18
            opacity: 0.7
        }
    }
}
