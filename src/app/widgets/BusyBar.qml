// The bar over the bottom edge of a screen while its job runs: the job's progress, its text, the
// share done and, once it can be told, the time left. A job that can be stopped gets a cancel
// button here; one in a phase of unknown length (a key being derived) shows a moving bar and no
// share.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import ZelkSuite

Rectangle {
    id: bar
    property string text
    property real progress: 0
    property int secondsLeft: -1
    property bool indeterminate: false
    // What follows the text; by default the share done and the time left.
    property string detail: percent + (timeLeft === "" ? "" : "   \u2248 " + timeLeft)
    property bool cancellable: false
    property string cancelText
    readonly property string percent: Math.floor(progress * 100) + " %"
    readonly property string timeLeft: secondsLeft < 0 ? ""
        : Math.floor(secondsLeft / 60) + ":" + String(secondsLeft % 60).padStart(2, "0")
    signal cancelClicked()

    objectName: "busyBar"
    height: Theme.titleBarHeight
    color: Theme.panelBackground

    // What a screen reader reads: a progress bar named by the job's text, with the share done
    // as its value (the text below says the same, so readers skip it).
    AccessibleProgress {
        objectName: "busyAccessible"
        anchors.fill: parent
        text: bar.text + (bar.detail === "" ? "" : " " + bar.detail)
        value: bar.progress
        from: 0
        to: 1
        Accessible.name: text
    }

    ProgressBar {
        objectName: "busyProgress"
        Accessible.ignored: true
        from: 0
        to: 1
        value: bar.progress
        indeterminate: bar.indeterminate
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }
    Label {
        objectName: "busyText"
        Accessible.ignored: true
        text: bar.text + (bar.detail === "" ? "" : "   " + bar.detail)
        color: Theme.text
        elide: Text.ElideRight
        anchors.verticalCenter: parent.verticalCenter
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, parent.width - 2 * (cancelButton.visible ? cancelButton.width + Theme.spacing : 0))
    }
    Button {
        id: cancelButton
        objectName: "cancelJobButton"
        // A reader's press action clicks, as the mouse and the keys do.
        Accessible.onPressAction: if (enabled) clicked()
        FocusRing {}
        visible: bar.cancellable
        text: bar.cancelText
        flat: true
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        height: Math.min(Theme.buttonHeight, bar.height)
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacing
        anchors.verticalCenter: parent.verticalCenter
        onClicked: bar.cancelClicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }
}
