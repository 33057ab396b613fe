// A label with an information icon (its tool tip shows while the pointer rests on it or it has
// the keyboard focus) above a text field of the shared look.
import QtQuick
import QtQuick.Controls
import ZelkSuite

Item {
    id: labelled
    property string label
    property string help
    property alias hint: input.hint
    property alias text: input.text
    property alias errorText: input.errorText
    signal edited(string text)
    implicitWidth: Theme.scaled(240)
    implicitHeight: header.height + Theme.scaled(6) + input.implicitHeight

    Row {
        id: header
        spacing: Theme.scaled(6)
        Label {
            text: labelled.label
            color: Theme.text
            anchors.verticalCenter: parent.verticalCenter
        }
        ToolButton {
            id: info
            objectName: "infoButton"
            // A reader's press action clicks, as the mouse and the keys do.
            Accessible.onPressAction: if (enabled) clicked()
            FocusRing {}
            width: Theme.scaled(28)
            height: Theme.smallButtonSize
            icon.source: "qrc:/ZelkSuite/assets/icons/info.svg"
            icon.color: Theme.text
            icon.width: Theme.scaled(18)
            icon.height: Theme.scaled(18)
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Accessible.name: labelled.help
            ToolTip.visible: hovered || visualFocus
            ToolTip.delay: Theme.toolTipDelay
            ToolTip.text: labelled.help
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    ShadowedTextField {
        id: input
        // Its text field is found as "<name>Input".
        objectName: labelled.objectName
        y: header.height + Theme.scaled(6)
        width: labelled.width
        field.Accessible.name: labelled.label
        field.onTextEdited: labelled.edited(input.field.text)
    }
}
