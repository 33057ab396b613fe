// The one look of the screens' text inputs: a dark rounded box with a soft shadow, the hint inside,
// an optional error text under it, and room for a row of icons at its right end.
import QtQuick
import QtQuick.Controls
import ZelkSuite

// (An Item, not a Column: a Column's width would follow its children's, which follow its own.)
Item {
    id: box
    property alias field: input
    property alias text: input.text
    property string hint
    property string errorText
    // Room kept free at the right end for the icons the owner puts there.
    property real iconRowWidth: 0
    implicitWidth: Theme.scaled(240)
    implicitHeight: frame.height + (error.visible ? error.implicitHeight + Theme.spacingTiny : 0)

    Item {
        id: frame
        width: box.width
        height: input.implicitHeight
        Rectangle {
            // The shadow: the box's shape, darker, a little below it.
            anchors.fill: parent
            anchors.topMargin: Theme.scaled(3)
            anchors.bottomMargin: -Theme.scaled(3)
            radius: Theme.fieldRadius
            color: Theme.shadow
        }
        TextField {
            id: input
            objectName: box.objectName === "" ? "" : box.objectName + "Input"
            anchors.fill: parent
            placeholderText: box.hint
            rightPadding: Theme.spacingMedium + box.iconRowWidth
            leftPadding: Theme.spacingMedium
            topPadding: Theme.spacingMedium
            bottomPadding: Theme.spacingMedium
            verticalAlignment: TextInput.AlignVCenter
            color: Theme.text
            placeholderTextColor: Theme.placeholderText
            Accessible.name: box.hint
            background: Rectangle {
                radius: Theme.fieldRadius
                color: Theme.fieldBackground
                border.width: 1
                border.color: Theme.cardBorder
            }
        }
        FocusRing {
            shown: input.activeFocus
            radius: Theme.fieldRadius + offset
        }
    }
    // The error, with its mark beside it.
    Row {
        id: error
        y: frame.height + Theme.spacingTiny
        width: box.width
        spacing: Theme.spacingSmall
        visible: box.errorText !== ""
        Icon {
            id: errorIcon
            objectName: "errorIcon"
            name: "error"
            size: Theme.scaled(16)
        }
        Label {
            objectName: "errorText"
            text: box.errorText
            color: Theme.danger
            font.pixelSize: Theme.smallFontSize
            width: error.width - errorIcon.width - error.spacing
            wrapMode: Text.Wrap
        }
    }
}
