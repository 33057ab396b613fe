// The encryption screen. Standard: one column with the file area, both password fields, the
// strength bars and the encrypt button. Pro: the same column at two fifths of the width, the
// professional panel beside it (under it where a large font leaves too little width). One state
// serves both modes, so a switch keeps what was entered.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import ZelkSuite

Rectangle {
    id: view
    required property HomePageState pageState
    readonly property AppLocalizations l10n: Localizations.current
    readonly property bool isProMode: pageState.isProMode
    readonly property EncryptionViewState viewState: EncryptionViewState {
        isProMode: view.isProMode
    }
    Component.onCompleted: pageState.registerScreen(viewState)

    objectName: "encryptionView"
    color: Theme.background

    ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.bottomMargin: view.viewState.busy ? busyBar.height
                              : batchOutcomes.visible ? batchOutcomes.height : 0
        contentWidth: availableWidth

        // Positioners with explicit widths, not layouts: the wrapped texts and fields then never
        // feed their sizes back into the width they are given.
        Column {
            id: page
            readonly property real inner: scroll.availableWidth - 2 * Theme.pageMargin
            // Pro puts its panel beside the column where the width holds both (always at the
            // usual font size), and under it where a large font leaves too little.
            readonly property bool sideBySide: view.isProMode && inner >= Theme.scaled(800)
            x: Theme.pageMargin
            width: inner
            topPadding: Theme.pageMargin
            bottomPadding: Theme.pageMargin
            spacing: Theme.spacingSmall

            Heading {
                objectName: "encryptionTitle"
                width: page.inner
                text: view.l10n.translate(view.isProMode ? "pro_encryption_title" : "standard_encryption_title")
                font.bold: true
                font.pixelSize: Theme.titleFontSize
                color: Theme.text
                wrapMode: Text.WordWrap
            }
            Label {
                width: page.inner
                bottomPadding: Theme.spacing
                text: view.l10n.translate(view.isProMode ? "pro_encryption_description" : "standard_encryption_description")
                font.pixelSize: Theme.fontSize
                color: Theme.text
                opacity: Theme.textOpacity
                wrapMode: Text.WordWrap
            }
            Grid {
                columns: page.sideBySide ? 2 : 1
                columnSpacing: Theme.spacingLarge
                rowSpacing: Theme.spacingLarge
                Column {
                    id: mainColumn
                    width: page.sideBySide ? (page.inner - Theme.spacingLarge) * 2 / 5 : page.inner
                    spacing: Theme.spacing

                    FileArea {
                        id: fileArea
                        objectName: "encryptionFileArea"
                        width: mainColumn.width
                        label: view.l10n.translate("select_files")
                        summary: view.viewState.summary
                        acceptsDrops: true
                        locked: view.viewState.filesLocked
                        lockedText: view.l10n.translate("files_locked_during_job")
                        onClicked: view.viewState.pickFilesForEncryption()
                        onDeleteClicked: view.viewState.clearEncryptionFiles()
                        onDropped: (urls) => view.viewState._onDropEncryption(urls)
                        onHoveredChanged: view.viewState.hover = hovered
                    }
                    FileList {
                        width: mainColumn.width
                        lines: view.viewState.fileLines
                        name: view.viewState.summary
                        locked: view.viewState.filesLocked
                        lockedText: view.l10n.translate("files_locked_during_job")
                        emptyFocus: fileArea
                        onRemoveRequested: (index) => view.viewState.removeEncryptionFile(index)
                    }
                    // Off: several files go into one container together.
                    CheckBox {
                        // A reader's toggle acts as a click does: the check and what it stands for change.
                        Accessible.onToggleAction: if (enabled) { toggle(); toggled(); clicked() }
                        objectName: "eachFileBox"
                        FocusRing {}
                        width: mainColumn.width
                        text: view.l10n.translate("each_file_own_container")
                        checked: view.viewState.eachFileOwnContainer
                        enabled: !view.viewState.busy
                        Accessible.name: text
                        onToggled: view.viewState.eachFileOwnContainer = checked
                    }
                    PasswordField {
                        objectName: "passwordField"
                        width: mainColumn.width
                        hint: view.l10n.translate("password")
                        text: view.viewState.password
                        hidden: view.viewState.passwordHidden
                        onEdited: (text) => view.viewState.password = text
                        onToggleHidden: view.viewState.togglePasswordHidden()
                    }
                    PasswordField {
                        objectName: "confirmationField"
                        width: mainColumn.width
                        hint: view.l10n.translate("confirm_password")
                        text: view.viewState.confirmation
                        hidden: view.viewState.passwordHidden
                        onEdited: (text) => view.viewState.confirmation = text
                        onToggleHidden: view.viewState.togglePasswordHidden()
                        onAccepted: view.viewState.startEncryption()
                    }
                    // The bars' row keeps its height while there is no password to rate, so
                    // that nothing under it moves when they appear.
                    Item {
                        objectName: "strengthSlot"
                        width: mainColumn.width
                        height: strength.implicitHeight
                        StrengthIndicator {
                            id: strength
                            objectName: "strengthIndicator"
                            visible: view.viewState.password !== ""
                            score: view.viewState.passwordStrength
                            text: view.viewState.strengthFrom(view.viewState.passwordStrength,
                                                        view.l10n.translate("password_strength"))
                            anchors.horizontalCenter: parent.horizontalCenter
                        }
                    }
                    Button {
                        objectName: "encryptButton"
                        // A reader's press action clicks, as the mouse and the keys do.
                        Accessible.onPressAction: if (enabled) clicked()
                        FocusRing {}
                        width: mainColumn.width
                        height: Theme.buttonHeight
                        text: view.l10n.translate("encrypt")
                        icon.source: "qrc:/ZelkSuite/assets/icons/lock.svg"
                        icon.color: Theme.text
                        highlighted: true
                        Material.accent: Theme.buttonFill
                        enabled: !view.viewState.busy
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: text
                        onClicked: view.viewState.startEncryption()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                    }
                }
                // Built only in Pro: in Standard the panel takes no space at all.
                Loader {
                    id: proPanel
                    readonly property bool wanted: view.isProMode
                    visible: wanted
                    width: page.sideBySide ? (page.inner - Theme.spacingLarge) * 3 / 5 : page.inner
                    onWantedChanged: load()
                    Component.onCompleted: load()
                    function load() {
                        if (wanted)
                            setSource("ProSettingsPanel.qml", { viewState: view.viewState })
                        else
                            source = ""
                    }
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
