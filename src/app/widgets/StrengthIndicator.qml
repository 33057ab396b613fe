// The password's strength, told twice: five small bars, bar i coloured (red, orange, yellow, light
// green, green) while i is below the score and grey otherwise, and beside them the score in words
// ("3 of 5"), so that it reads without its colours. Screen readers get it as a progress bar with
// that text as its name (Qt exposes no value for a progress bar made in QML, so the name carries
// the score).
import QtQuick
import QtQuick.Controls
import ZelkSuite

Row {
    id: indicator
    property int score: 0
    // The score in the window's language, as the screen's state writes it.
    property string text
    spacing: Theme.scaled(6)
    Accessible.role: Accessible.ProgressBar
    Accessible.name: text
    // The colour of each bar.
    readonly property var bars: {
        const colours = []
        for (let i = 0; i < 5; ++i)
            colours.push(i < score ? Theme.strengthColors[i] : Theme.cardBorder)
        return colours
    }

    Repeater {
        model: indicator.bars
        delegate: Rectangle {
            required property int index
            required property color modelData
            objectName: "strengthBar" + index
            width: Theme.strengthBarWidth
            height: Theme.strengthBarHeight
            radius: height / 2
            color: modelData
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Label {
        objectName: "strengthText"
        leftPadding: Theme.spacingTiny
        text: indicator.text
        color: Theme.text
        anchors.verticalCenter: parent.verticalCenter
    }
}
