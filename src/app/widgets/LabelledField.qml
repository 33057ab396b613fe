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
            anchors.verticalCenter: parent.verticalCenter
            // Under the icon, over its own field, rather than above it, where it would cover the
            // field before this one; a press on it reaches the field under it.
            ToolTip {
                id: tip
                objectName: "infoTip"
                // As wide as the field at most, from the field's left edge, wrapped.
                x: -info.x
                y: info.height + Theme.scaled(4)
                width: Math.min(implicitWidth, labelled.width)
                // The tip's own item contains no point, so the pointer passes through it.
                Component.onCompleted: tip.contentItem.parent.containmentMask = noPoint
                visible: info.hovered || info.visualFocus
                delay: Theme.toolTipDelay
                text: labelled.help
            }
        }
    }
    QtObject {
        id: noPoint
        function contains(point: point): bool { return false }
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
