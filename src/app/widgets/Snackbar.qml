// The window's transient messages: the last one shown at the bottom for a few seconds. One that
// offers an action (a job's output "Show in folder") carries its button and a close button and
// stays longer, and never goes while the pointer rests on it or the keyboard's focus is in it,
// so that the user can reach it; it does not stay for good over the controls it covers.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import ZelkSuite

Rectangle {
    id: snackbar
    objectName: "snackbar"
    readonly property int serial: TransientMessages.serial
    readonly property bool hasAction: TransientMessages.actionKey !== ""
    property bool showing: false
    // While the user is at it, its time does not run.
    readonly property bool held: hasAction && (pointer.hovered || actionButton.activeFocus
                                               || closeButton.activeFocus)
    onHeldChanged: {
        if (held)
            hideTimer.stop()
        else if (showing)
            hideTimer.restart()
    }
    HoverHandler {
        id: pointer
    }

    // Hides it; the keyboard's focus, where it was on one of its buttons, goes on to what
    // follows them rather than into nothing.
    function dismiss() {
        const focused = actionButton.activeFocus || closeButton.activeFocus
        const next = focused ? closeButton.nextItemInFocusChain(true) : null
        showing = false
        hideTimer.stop()
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    onSerialChanged: {
        // Appearing, it is spoken as an alert; a message that follows one still shown is told.
        if (showing)
            Announcer.announce(snackbar)
        showing = true
        if (TransientMessages.actionKey === "") {
            // Its buttons go with the message they served: the focus moves on from them.
            if (actionButton.activeFocus || closeButton.activeFocus)
                closeButton.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            hideTimer.restart()
        } else if (held) {
            hideTimer.stop()
        } else {
            hideTimer.restart()
        }
    }
    visible: showing && TransientMessages.text !== ""
    width: Math.min(parent ? parent.width - 2 * Theme.spacingLarge : Theme.scaled(600),
                    Math.max(Theme.scaled(320),
                             Math.max(message.implicitWidth, hasAction ? actions.implicitWidth : 0) + 2 * Theme.spacingLarge))
    height: content.implicitHeight + Theme.spacingLarge
    radius: Theme.scaled(6)
    color: Theme.messageBackground
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message.text

    Column {
        id: content
        width: snackbar.width - 2 * Theme.spacingLarge
        anchors.centerIn: parent
        spacing: Theme.spacingSmall

        Label {
            id: message
            objectName: "snackbarText"
            text: TransientMessages.text
            color: Theme.text
            // A long path has no blanks to break at: it breaks anywhere rather than running out.
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            width: parent.width
        }
        Row {
            id: actions
            visible: snackbar.hasAction
            anchors.right: parent.right
            spacing: Theme.spacingSmall

            Button {
                id: actionButton
                objectName: "snackbarAction"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                flat: true
                focusPolicy: Qt.StrongFocus
                Material.foreground: Theme.text
                text: snackbar.hasAction ? Localizations.current.translate(TransientMessages.actionKey) : ""
                Accessible.name: text
                onClicked: TransientMessages.act()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onEscapePressed: snackbar.dismiss()
            }
            ToolButton {
                id: closeButton
                objectName: "snackbarClose"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                focusPolicy: Qt.StrongFocus
                width: Theme.scaled(48)
                height: actionButton.height
                icon.source: "qrc:/ZelkSuite/assets/icons/close.svg"
                icon.color: Theme.text
                Accessible.name: Localizations.current.translate("close")
                onClicked: snackbar.dismiss()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onEscapePressed: snackbar.dismiss()
            }
        }
    }
    Timer {
        id: hideTimer
        objectName: "snackbarTimer"
        interval: snackbar.hasAction ? Theme.actionMessageDuration : Theme.messageDuration
        onTriggered: snackbar.dismiss()
    }
}
