// The bar over the bottom edge of a screen while its job runs: the job's progress, its text, the
// share done and, once it can be told, the time left.
import QtQuick
import QtQuick.Controls
import ZelkSuite

Rectangle {
    id: bar
    property string text
    property real progress: 0
    property int secondsLeft: -1
    readonly property string percent: Math.floor(progress * 100) + " %"
    readonly property string timeLeft: secondsLeft < 0 ? ""
        : Math.floor(secondsLeft / 60) + ":" + String(secondsLeft % 60).padStart(2, "0")

    objectName: "busyBar"
    height: Theme.titleBarHeight
    color: Theme.panelBackground

    // What a screen reader reads: a progress bar named by the job's text, with the share done
    // as its value (the text below says the same, so readers skip it).
    AccessibleProgress {
        objectName: "busyAccessible"
        anchors.fill: parent
        text: bar.text + " " + bar.percent + (bar.timeLeft === "" ? "" : " \u2248 " + bar.timeLeft)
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
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }
    Label {
        objectName: "busyText"
        Accessible.ignored: true
        text: bar.text + "   " + bar.percent + (bar.timeLeft === "" ? "" : "   \u2248 " + bar.timeLeft)
        color: Theme.text
        anchors.centerIn: parent
    }
}
