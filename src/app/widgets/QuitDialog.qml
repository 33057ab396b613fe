// Asked when the window is closed while a job runs: stopping it leaves nothing of it behind, then
// the program quits. Escape keeps the job running.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZelkSuite

Dialog {
    id: dialog
    readonly property AppLocalizations l10n: Localizations.current

    objectName: "quitDialog"
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    title: l10n.translate("quit_dialog_title")
    onOpened: keepButton.forceActiveFocus(Qt.TabFocusReason)

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingMedium
        Label {
            id: question
            text: dialog.l10n.translate("quit_while_running")
            color: Theme.text
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: Theme.spacingSmall
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "stopAndQuitButton"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                text: dialog.l10n.translate("stop_and_quit")
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                onClicked: {
                    dialog.close()
                    RunningJobs.stopAllAndQuit()
                }
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Button {
                id: keepButton
                objectName: "keepRunningButton"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                text: dialog.l10n.translate("keep_running")
                highlighted: true
                Material.accent: Theme.buttonFill
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                onClicked: dialog.close()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
    }
}
