// The professional settings: template, cipher, key derivation and its costs, chunk size and
// "Zeroize". It edits the encryption screen's state and nothing else.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelkSuite

Rectangle {
    id: panel
    objectName: "proSettingsPanel"
    required property EncryptionViewState viewState
    readonly property AppLocalizations l10n: Localizations.current
    readonly property bool pbkdf2: viewState.keyDerivation === "pbkdf2"

    implicitHeight: fields.implicitHeight + 48
    radius: Theme.cardRadius
    color: Theme.cardBackground
    border.color: Theme.cardBorder

    ColumnLayout {
        id: fields
        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacingMedium

        Heading {
            text: panel.l10n.translate("professional_settings")
            font.bold: true
            font.pixelSize: Theme.subtitleFontSize
            color: Theme.text
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        // The two drop-downs side by side, each under its label, in a grid that keeps both pairs
        // on the same lines.
        GridLayout {
            columns: 2
            columnSpacing: Theme.spacing
            rowSpacing: Theme.spacingTiny
            Layout.fillWidth: true
            Label {
                text: panel.l10n.translate("template")
                color: Theme.text
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
            Label {
                text: panel.l10n.translate("algorithm_aes")
                color: Theme.text
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
            ChoiceBox {
                objectName: "templateBox"
                FocusRing {}
                model: panel.viewState.templateNames
                currentIndex: panel.viewState.templateIndex
                Accessible.name: panel.l10n.translate("template")
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onActivated: (index) => panel.viewState.chooseTemplate(textAt(index))
            }
            ChoiceBox {
                objectName: "algorithmBox"
                FocusRing {}
                model: panel.viewState.algorithms
                currentIndex: panel.viewState.algorithmIndex
                Accessible.name: panel.l10n.translate("algorithm_aes")
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onActivated: (index) => panel.viewState.chooseAlgorithm(textAt(index))
            }
        }
        Label { text: "KDF:"; color: Theme.text }
        RowLayout {
            RadioButton {
                // A reader's toggle chooses this one, as a click does (and never unchooses it).
                Accessible.onToggleAction: if (enabled && !checked) { toggle(); toggled(); clicked() }
                objectName: "pbkdf2Radio"
                FocusRing {}
                text: "PBKDF2"
                checked: panel.pbkdf2
                Accessible.name: text
                onClicked: panel.viewState.chooseKeyDerivation("pbkdf2")
            }
            RadioButton {
                // A reader's toggle chooses this one, as a click does (and never unchooses it).
                Accessible.onToggleAction: if (enabled && !checked) { toggle(); toggled(); clicked() }
                objectName: "argon2Radio"
                FocusRing {}
                text: "Argon2"
                checked: !panel.pbkdf2
                Accessible.name: text
                onClicked: panel.viewState.chooseKeyDerivation("argon2")
            }
        }
        LabelledField {
            objectName: "iterationsField"
            visible: panel.pbkdf2
            label: panel.l10n.translate("pbkdf2_iterations")
            help: panel.l10n.translate("help_pbkdf2_iterations")
            hint: "100000"
            text: panel.viewState.iterationsText
            errorText: panel.viewState.iterationsErrorKey === "" ? "" : panel.l10n.translate(panel.viewState.iterationsErrorKey)
            Layout.fillWidth: true
            onEdited: (text) => panel.viewState.iterationsText = text
        }
        LabelledField {
            objectName: "argon2IterationsField"
            visible: !panel.pbkdf2
            label: panel.l10n.translate("argon2_iterations")
            help: panel.l10n.translate("help_argon2_iterations")
            hint: "3"
            text: panel.viewState.argon2IterationsText
            errorText: panel.viewState.argon2IterationsErrorKey === "" ? "" : panel.l10n.translate(panel.viewState.argon2IterationsErrorKey)
            Layout.fillWidth: true
            onEdited: (text) => panel.viewState.argon2IterationsText = text
        }
        RowLayout {
            visible: !panel.pbkdf2
            spacing: Theme.spacing
            Layout.fillWidth: true
            LabelledField {
                objectName: "argon2MemoryField"
                label: panel.l10n.translate("argon2_memory")
                help: panel.l10n.translate("help_argon2_memory")
                hint: "4096"
                text: panel.viewState.argon2MemoryText
                errorText: panel.viewState.argon2MemoryErrorKey === "" ? "" : panel.l10n.translate(panel.viewState.argon2MemoryErrorKey)
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onEdited: (text) => panel.viewState.argon2MemoryText = text
            }
            LabelledField {
                objectName: "argon2ParallelismField"
                label: panel.l10n.translate("argon2_parallelism")
                help: panel.l10n.translate("help_argon2_parallelism")
                hint: "1"
                text: panel.viewState.argon2ParallelismText
                errorText: panel.viewState.argon2ParallelismErrorKey === "" ? "" : panel.l10n.translate(panel.viewState.argon2ParallelismErrorKey)
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onEdited: (text) => panel.viewState.argon2ParallelismText = text
            }
        }
        LabelledField {
            objectName: "chunkSizeField"
            label: panel.l10n.translate("chunk_size")
            help: panel.l10n.translate("help_chunk_size")
            hint: "1"
            text: panel.viewState.chunkSizeText
            errorText: panel.viewState.chunkSizeErrorKey === "" ? "" : panel.l10n.translate(panel.viewState.chunkSizeErrorKey)
            Layout.fillWidth: true
            onEdited: (text) => panel.viewState.chunkSizeText = text
        }
        CheckBox {
            // A reader's toggle acts as a click does: the check and what it stands for change.
            Accessible.onToggleAction: if (enabled) { toggle(); toggled(); clicked() }
            objectName: "zeroizeBox"
            FocusRing {}
            text: "Zeroize"
            checked: panel.viewState.zeroize
            Accessible.name: text
            onToggled: panel.viewState.zeroize = checked
        }
    }
}
