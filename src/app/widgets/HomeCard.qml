// A card of the home view: accent icon, bold title and a description; a click, Return, Enter or
// Space runs its action. Keyboard focus draws the focus ring round it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelkSuite

AbstractButton {
    id: card
    // A reader's press action clicks, as the mouse and the keys do.
    Accessible.onPressAction: if (enabled) clicked()
    property string iconName
    property string title
    property string description

    // At least the card's usual height; more where a large font wraps its texts.
    implicitHeight: Math.max(Theme.homeCardHeight, implicitContentHeight + topPadding + bottomPadding)
    padding: Theme.scaled(18)
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: description
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()

    background: Rectangle {
        color: Theme.cardBackground
        radius: Theme.cardRadius
        border.width: 1
        border.color: Theme.cardBorder
        Rectangle {
            anchors.fill: parent
            radius: Theme.cardRadius
            color: Theme.text
            opacity: card.down ? Theme.cardPressedOpacity : (card.hovered ? Theme.cardHoverOpacity : 0)
        }
    }

    FocusRing {
        radius: Theme.cardRadius + offset
    }

    contentItem: RowLayout {
        spacing: Theme.scaled(18)
        Icon {
            name: card.iconName
            accent: true
            size: Theme.cardIconSize
        }
        ColumnLayout {
            spacing: Theme.spacingTiny
            Layout.fillWidth: true
            Label {
                text: card.title
                font.bold: true
                font.pixelSize: Theme.cardTitleFontSize
                color: Theme.text
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
            Label {
                text: card.description
                color: Theme.text
                opacity: Theme.textOpacity
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
        }
    }
}
