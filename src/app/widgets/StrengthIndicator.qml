// Five small bars: bar i is coloured (red, orange, yellow, light green, green) while i is below
// the score, grey otherwise.
import QtQuick
import ZelkSuite

Row {
    id: indicator
    property int score: 0
    spacing: 6
    Accessible.role: Accessible.Indicator
    Accessible.name: score + " / 5"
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
            width: 40
            height: 6
            radius: 3
            color: modelData
        }
    }
}
