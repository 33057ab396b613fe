// The decryption screen: .zelk containers chosen through the dialog or dropped, their password,
// the decrypt button and the verify button beside it. Several containers are listed by name under
// the file area and run together, each on its own.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZelkSuite

Rectangle {
    id: view
    required property HomePageState pageState
    readonly property AppLocalizations l10n: Localizations.current
    readonly property DecryptionViewState viewState: DecryptionViewState {}
    Component.onCompleted: pageState.registerScreen(viewState)

    objectName: "decryptionView"
    color: Theme.background

    ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.bottomMargin: view.viewState.busy ? busyBar.height
                              : batchOutcomes.visible ? batchOutcomes.height : 0
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: Theme.spacing

            Heading {
                text: view.l10n.translate("decryption_title")
                font.bold: true
                font.pixelSize: Theme.titleFontSize
                color: Theme.text
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.topMargin: Theme.pageMargin
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
            }
            Label {
                text: view.l10n.translate("decryption_description")
                font.pixelSize: Theme.fontSize
                color: Theme.text
                opacity: Theme.textOpacity
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Layout.bottomMargin: Theme.spacingSmall
            }
            FileArea {
                objectName: "decryptionFileArea"
                label: "Datei auswählen (.zelk)"
                summary: view.viewState.summary
                acceptsDrops: true
                locked: view.viewState.fileLocked
                lockedText: view.l10n.translate("files_locked_during_job")
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                onClicked: view.viewState.pickFileForDecryption()
                onDeleteClicked: view.viewState.clearDecryptionFile()
                onDropped: (urls) => view.viewState._onDropDecryption(urls)
                onHoveredChanged: view.viewState.hover = hovered
            }
            // The chosen containers by name, while there are several.
            Column {
                objectName: "selectedContainers"
                visible: view.viewState.selectedNames.length > 0
                spacing: Theme.spacingTiny
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Repeater {
                    model: view.viewState.selectedNames
                    delegate: Label {
                        required property string modelData
                        text: modelData
                        color: Theme.text
                        opacity: Theme.textOpacity
                        elide: Text.ElideMiddle
                        width: parent ? parent.width : 0
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            PasswordField {
                objectName: "passwordField"
                hint: view.l10n.translate("password")
                text: view.viewState.password
                hidden: view.viewState.passwordHidden
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                onEdited: (text) => view.viewState.password = text
                onToggleHidden: view.viewState.togglePasswordHidden()
                onAccepted: view.viewState.startDecryption()
            }
            RowLayout {
                spacing: Theme.spacing
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Layout.bottomMargin: Theme.pageMargin
                Button {
                    objectName: "decryptButton"
                    // A reader's press action clicks, as the mouse and the keys do.
                    Accessible.onPressAction: if (enabled) clicked()
                    FocusRing {}
                    text: view.l10n.translate("decrypt")
                    icon.source: "qrc:/ZelkSuite/assets/icons/lock_open.svg"
                    icon.color: Theme.text
                    highlighted: true
                    Material.accent: Theme.buttonFill
                    enabled: !view.viewState.busy
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: text
                    Layout.fillWidth: true
                    Layout.preferredHeight: Theme.buttonHeight
                    onClicked: view.viewState.startDecryption()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
                // Checks the password and the whole container; writes nothing.
                Button {
                    objectName: "verifyButton"
                    // A reader's press action clicks, as the mouse and the keys do.
                    Accessible.onPressAction: if (enabled) clicked()
                    FocusRing {}
                    text: view.l10n.translate("verify")
                    icon.source: "qrc:/ZelkSuite/assets/icons/shield.svg"
                    icon.color: Theme.text
                    highlighted: true
                    Material.accent: Theme.buttonFill
                    enabled: !view.viewState.busy
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: text
                    Layout.preferredHeight: Theme.buttonHeight
                    onClicked: view.viewState.startVerification()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
            }
        }
    }
    ReplaceDialog {
        question: view.viewState.replaceQuestion
    }
    // Several files at once: one bar for all of them, with the count of those that have ended.
    BusyBar {
        id: busyBar
        readonly property BatchState batch: view.viewState.batch
        visible: view.viewState.busy
        text: batch.running
              ? view.l10n.translate(view.viewState.statusKey) + "   "
                + batch.countFrom(batch.done, batch.total, view.l10n.translate("batch_progress"))
              : view.l10n.translate(view.viewState.deriving ? "deriving_key" : view.viewState.statusKey)
        progress: batch.running ? batch.progress : view.viewState.progress
        indeterminate: !batch.running && view.viewState.deriving
        detail: batch.running ? batch.detail : view.viewState.progressDetail
        cancellable: true
        cancelText: view.l10n.translate("cancel")
        onCancelClicked: view.viewState.cancelJob()
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
    BatchOutcomes {
        id: batchOutcomes
        visible: view.viewState.batch.outcomesShown && !view.viewState.busy
        outcomes: view.viewState.batch.outcomes
        title: view.l10n.translate("batch_outcomes_title")
        closeText: view.l10n.translate("close")
        onCloseClicked: view.viewState.batch.closeOutcomes()
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
    // Escape stops a running job, as the bar's cancel button does; while a question about taken
    // names is open, Escape is that dialog's own.
    Shortcut {
        sequence: "Escape"
        enabled: view.visible && view.viewState.busy && !view.viewState.replaceQuestion.open
        onActivated: view.viewState.cancelJob()
    }
}
