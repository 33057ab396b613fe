// The window's transient messages: the last one shown at the bottom for a few seconds.
import QtQuick
import QtQuick.Controls
import ZelkSuite

Rectangle {
    id: snackbar
    objectName: "snackbar"
    readonly property int serial: TransientMessages.serial
    property bool showing: false

    onSerialChanged: {
        // Appearing, it is spoken as an alert; a message that follows one still shown is told.
        if (showing)
            Announcer.announce(snackbar)
        showing = true
        hideTimer.restart()
    }
    visible: showing && TransientMessages.text !== ""
    width: Math.min(parent ? parent.width - 2 * Theme.spacingLarge : Theme.scaled(600), Math.max(Theme.scaled(320), message.implicitWidth + 2 * Theme.spacingLarge))
    height: message.implicitHeight + Theme.spacingLarge
    radius: Theme.scaled(6)
    color: Theme.messageBackground
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message.text

    Label {
        id: message
        objectName: "snackbarText"
        text: TransientMessages.text
        color: Theme.text
        wrapMode: Text.Wrap
        width: snackbar.width - 2 * Theme.spacingLarge
        anchors.centerIn: parent
    }
    Timer {
        id: hideTimer
        interval: Theme.messageDuration
        onTriggered: snackbar.showing = false
    }
}
