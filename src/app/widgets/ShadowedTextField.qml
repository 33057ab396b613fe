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
    implicitWidth: 240
    implicitHeight: frame.height + (error.visible ? error.implicitHeight + 4 : 0)

    Item {
        id: frame
        width: box.width
        height: input.implicitHeight
        Rectangle {
            // The shadow: the box's shape, darker, a little below it.
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: -3
            radius: Theme.fieldRadius
            color: Theme.shadow
        }
        TextField {
            id: input
            objectName: box.objectName === "" ? "" : box.objectName + "Input"
            anchors.fill: parent
            placeholderText: box.hint
            rightPadding: 12 + box.iconRowWidth
            leftPadding: 12
            topPadding: 12
            bottomPadding: 12
            verticalAlignment: TextInput.AlignVCenter
            color: Theme.text
            Accessible.name: box.hint
            background: Rectangle {
                radius: Theme.fieldRadius
                color: Theme.fieldBackground
                border.width: input.activeFocus ? Theme.focusRingWidth : 1
                border.color: input.activeFocus ? Theme.accent : Theme.cardBorder
            }
        }
    }
    Label {
        id: error
        objectName: "errorText"
        y: frame.height + 4
        visible: box.errorText !== ""
        text: box.errorText
        color: Theme.danger
        font.pixelSize: 12
        width: box.width
        wrapMode: Text.Wrap
    }
}
