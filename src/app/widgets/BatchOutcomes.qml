// After several files ran at once: each file's name and what became of it, one line each in the
// order given, over the bottom edge of the screen until the user closes the panel. Each line
// says it in words, with a mark beside it; a reader reads each line as one text.
import QtQuick
import QtQuick.Controls
import ZelkSuite

Rectangle {
    id: panel
    // Entries with "name", "text" and "succeeded".
    property var outcomes: []
    property string title
    property string closeText
    signal closeClicked()

    objectName: "batchOutcomes"
    color: Theme.panelBackground
    // All lines where they fit; beyond that they scroll.
    height: Math.min(closeButton.anchors.topMargin + closeButton.height + rows.implicitHeight
                     + scroll.anchors.bottomMargin + Theme.spacingSmall, Theme.scaled(300))

    Heading {
        id: heading
        objectName: "batchOutcomesTitle"
        text: panel.title
        font.pixelSize: Theme.fontSize
        anchors.left: parent.left
        anchors.leftMargin: Theme.pageMargin
        anchors.verticalCenter: closeButton.verticalCenter
    }
    Button {
        id: closeButton
        objectName: "closeOutcomesButton"
        // A reader's press action clicks, as the mouse and the keys do.
        Accessible.onPressAction: if (enabled) clicked()
        FocusRing {}
        text: panel.closeText
        flat: true
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        height: Theme.buttonHeight
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacing
        anchors.top: parent.top
        anchors.topMargin: Theme.spacingSmall
        onClicked: panel.closeClicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }
    ScrollView {
        id: scroll
        anchors.top: closeButton.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.pageMargin
        anchors.rightMargin: Theme.pageMargin
        anchors.bottomMargin: Theme.spacingSmall
        contentWidth: availableWidth
        clip: true

        Column {
            id: rows
            width: scroll.availableWidth
            spacing: Theme.spacingTiny
            Repeater {
                model: panel.outcomes
                delegate: Row {
                    id: line
                    required property var modelData
                    required property int index
                    objectName: "batchOutcome" + index
                    width: parent ? parent.width : 0
                    spacing: Theme.spacingSmall
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.name + ": " + modelData.text
                    Icon {
                        name: line.modelData.succeeded ? "check_circle_success" : "error"
                        size: Theme.scaled(18)
                        Accessible.ignored: true
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        objectName: "batchOutcomeName"
                        Accessible.ignored: true
                        text: line.modelData.name
                        font.bold: true
                        color: Theme.text
                        elide: Text.ElideMiddle
                        width: Math.min(implicitWidth, line.width / 3)
                    }
                    Label {
                        objectName: "batchOutcomeText"
                        Accessible.ignored: true
                        text: line.modelData.text
                        color: Theme.text
                        wrapMode: Text.Wrap
                        width: line.width - x
                    }
                }
            }
        }
    }
}
