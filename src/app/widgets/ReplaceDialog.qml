// The question a job asks when the names of its outputs are taken: the names (a scrolling list
// when a group's members are asked about together) and Replace (all), Keep both, Cancel. The job
// waits until one is chosen; Escape is Cancel.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZelkSuite

Dialog {
    id: dialog
    required property ReplaceQuestionState question
    readonly property AppLocalizations l10n: Localizations.current

    objectName: "replaceDialog"
    visible: question.open
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 2 * Theme.pageMargin : Theme.scaled(560), Theme.scaled(560))
    title: l10n.translate(question.several ? "replace_dialog_title_many" : "replace_dialog_title")
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingMedium
        Keys.onEscapePressed: dialog.question.cancel()
        Label {
            id: explanation
            objectName: "replaceExplanation"
            text: dialog.l10n.translate(dialog.question.several ? "replace_exists_many" : "replace_exists_one")
            color: Theme.text
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ListView {
            id: names
            objectName: "replaceNames"
            model: dialog.question.names
            clip: true
            implicitHeight: Math.min(contentHeight, Theme.questionListHeight)
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            // Shown, and always, only when the names do not all fit.
            ScrollBar.vertical: ScrollBar { policy: names.contentHeight > names.height + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            Accessible.role: Accessible.List
            Accessible.name: explanation.text
            delegate: Label {
                required property string modelData
                width: ListView.view.width
                text: modelData
                color: Theme.text
                opacity: Theme.textOpacity
                wrapMode: Text.WrapAnywhere
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData
            }
        }
        RowLayout {
            spacing: Theme.spacingSmall
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "replaceButton"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                text: dialog.l10n.translate(dialog.question.several ? "replace_all" : "replace")
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                onClicked: dialog.question.replace()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onEscapePressed: dialog.question.cancel()
            }
            Button {
                objectName: "keepBothButton"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                text: dialog.l10n.translate("keep_both")
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                onClicked: dialog.question.keepBoth()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onEscapePressed: dialog.question.cancel()
            }
            Button {
                id: cancelButton
                objectName: "cancelReplaceButton"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                text: dialog.l10n.translate("cancel")
                highlighted: true
                Material.accent: Theme.buttonFill
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                onClicked: dialog.question.cancel()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onEscapePressed: dialog.question.cancel()
            }
        }
    }
}
