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
    Accessible.role: Accessible.ProgressBar
    Accessible.name: text + " " + percent

    ProgressBar {
        objectName: "busyProgress"
        from: 0
        to: 1
        value: bar.progress
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }
    Label {
        objectName: "busyText"
        text: bar.text + "   " + bar.percent + (bar.timeLeft === "" ? "" : "   \u2248 " + bar.timeLeft)
        color: Theme.text
        anchors.centerIn: parent
    }
}
