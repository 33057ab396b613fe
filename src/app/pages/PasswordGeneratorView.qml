// The password tool: the length and the character categories in one panel, the button, and the
// box with the password made from them.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZelkSuite

Rectangle {
    id: view
    required property HomePageState pageState
    readonly property AppLocalizations l10n: Localizations.current
    readonly property PasswordGeneratorViewState viewState: PasswordGeneratorViewState {}
    Component.onCompleted: pageState.registerScreen(viewState)
    // The warning is kept as its key, so it follows the language.
    readonly property string shownResult: viewState.resultKey === "" ? viewState.resultText
                                                                     : l10n.translate(viewState.resultKey)

    objectName: "passwordGeneratorView"
    color: Theme.background

    // The box appears with the first result and is spoken as an alert; a new result in the box
    // already shown is told as well.
    property string toldResult
    onShownResultChanged: {
        if (toldResult !== "" && shownResult !== "")
            Announcer.announce(resultBox)
        toldResult = shownResult
    }

    // _buildCheckbox: one check box per category, its label from the catalogue, its value a
    // property of the state that its model entry names and carries (so it needs nothing from
    // around it). A click on the label toggles it too.
    Component {
        id: _buildCheckbox
        CheckBox {
            // A reader's toggle acts as a click does: the check and what it stands for change.
            Accessible.onToggleAction: if (enabled) { toggle(); toggled(); clicked() }
            required property var modelData
            objectName: modelData.property + "Box"
            FocusRing {}
            text: Localizations.current.translate(modelData.key)
            checked: modelData.state[modelData.property]
            focusPolicy: Qt.StrongFocus
            Accessible.name: text
            onToggled: modelData.state[modelData.property] = checked
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: Theme.spacing

            Heading {
                text: view.l10n.translate("password_generator_title")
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
                text: view.l10n.translate("password_generator_description")
                font.pixelSize: Theme.fontSize
                color: Theme.text
                opacity: Theme.textOpacity
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Layout.bottomMargin: Theme.spacingSmall
            }
            Rectangle {
                objectName: "passwordOptions"
                implicitHeight: options.implicitHeight + 48
                radius: Theme.cardRadius
                color: Theme.cardBackground
                border.color: Theme.cardBorder
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin

                ColumnLayout {
                    id: options
                    anchors.fill: parent
                    anchors.margins: Theme.spacingLarge
                    spacing: 0

                    Label {
                        id: lengthLabel
                        objectName: "lengthLabel"
                        text: view.l10n.translate("password_generator_length") + " " + view.viewState.length
                        font.bold: true
                        color: Theme.text
                        Layout.fillWidth: true
                    }
                    Slider {
                        id: slider
                        objectName: "lengthSlider"
                        from: view.viewState.minLength
                        to: view.viewState.maxLength
                        stepSize: 1
                        snapMode: Slider.SnapAlways
                        value: view.viewState.length
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: lengthLabel.text
                        // A reader asks the slider for its range under these names; without
                        // them it hears a range of nothing.
                        readonly property real minimumValue: from
                        readonly property real maximumValue: to
                        // Round the whole slider, not only its thin track.
                        FocusRing {
                            shape: slider
                        }
                        Layout.fillWidth: true
                        onMoved: view.viewState.length = Math.round(value)

                        // The value while the handle is dragged.
                        ToolTip {
                            objectName: "lengthToolTip"
                            parent: slider.handle
                            visible: slider.pressed
                            text: Math.round(slider.value)
                        }
                    }
                    Repeater {
                        model: [
                            { key: "password_generator_lowercase", property: "lowerCase", state: view.viewState },
                            { key: "password_generator_uppercase", property: "upperCase", state: view.viewState },
                            { key: "password_generator_digits", property: "digits", state: view.viewState },
                            { key: "password_generator_symbols", property: "symbols", state: view.viewState }
                        ]
                        delegate: _buildCheckbox
                    }
                }
            }
            Button {
                objectName: "generateButton"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                text: view.l10n.translate("password_generator_button")
                icon.source: "qrc:/ZelkSuite/assets/icons/key.svg"
                icon.color: Theme.text
                highlighted: true
                Material.accent: Theme.buttonFill
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.buttonHeight
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                onClicked: view.viewState._generatePassword()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Rectangle {
                id: resultBox
                objectName: "passwordResultBox"
                visible: view.shownResult !== ""
                Accessible.role: Accessible.AlertMessage
                Accessible.name: view.shownResult
                implicitHeight: resultRow.implicitHeight + 32
                radius: Theme.cardRadius
                color: Theme.cardBackground
                border.color: Theme.cardBorder
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin

                RowLayout {
                    id: resultRow
                    anchors.fill: parent
                    anchors.leftMargin: Theme.scaled(20)
                    anchors.rightMargin: Theme.spacingMedium
                    anchors.topMargin: Theme.spacing
                    anchors.bottomMargin: Theme.spacing
                    spacing: Theme.spacingSmall
                    TextEdit {
                        objectName: "passwordResult"
                        text: view.shownResult
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        color: Theme.text
                        selectionColor: Theme.accent
                        font.family: "monospace"
                        font.pixelSize: Theme.subtitleFontSize
                        // Text to read, not a field to fill: the reader says it as it says a label.
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                    }
                    ToolButton {
                        objectName: "copyPasswordButton"
                        // A reader's press action clicks, as the mouse and the keys do.
                        Accessible.onPressAction: if (enabled) clicked()
                        FocusRing {}
                        icon.source: "qrc:/ZelkSuite/assets/icons/copy.svg"
                        icon.color: Theme.text
                        hoverEnabled: true
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: view.l10n.translate("copy")
                        ToolTip.visible: hovered || visualFocus
                        ToolTip.delay: Theme.toolTipDelay
                        ToolTip.text: view.l10n.translate("copy")
                        Layout.alignment: Qt.AlignVCenter
                        onClicked: view.viewState._copyResult()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                    }
                }
            }
            // The margin under the last visible item.
            Item { Layout.preferredHeight: Theme.spacing }
        }
    }
}
