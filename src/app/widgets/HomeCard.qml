// A card of the home view: accent icon, bold title and a description; a click runs its action.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ItemDelegate {
    id: card
    property string iconName
    property string title
    property string description

    implicitHeight: 84
    padding: 18
    hoverEnabled: true

    background: Rectangle {
        color: "#2A2A2A"
        radius: 12
        border.width: 1
        border.color: "#3A3A3A"
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "white"
            opacity: card.down ? 0.10 : (card.hovered ? 0.04 : 0)
        }
    }

    contentItem: RowLayout {
        spacing: 18
        Icon {
            name: card.iconName
            accent: true
            size: 36
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Label {
                text: card.title
                font.bold: true
                font.pixelSize: 16
                color: "white"
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Label {
                text: card.description
                color: "white"
                opacity: 0.7
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }
    }
}
