// The checksum tool: one file, chosen through the dialog or dropped, the algorithm, an optional
// expected value, the button, and the card with the computed digest and the verdict.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZelkSuite

Rectangle {
    id: view
    required property HomePageState pageState
    readonly property AppLocalizations l10n: Localizations.current
    readonly property ChecksumGeneratorViewState viewState: ChecksumGeneratorViewState {}
    Component.onCompleted: pageState.registerScreen(viewState)
    // A message is kept as its key, so it follows the language.
    readonly property string shownResult: viewState.resultKey === "" ? viewState.resultText
                                                                     : l10n.translate(viewState.resultKey)

    objectName: "checksumGeneratorView"
    color: Theme.background
    // What the result card says as an alert: the digest and, where a value was expected, the
    // verdict.
    readonly property string toldResult: shownResult === "" ? ""
        : l10n.translate("checksum_generator_computed") + " " + shownResult
          + (viewState.verdictKey === "" ? "" : ". " + l10n.translate(viewState.verdictKey))
    property string lastTold
    onToldResultChanged: {
        if (lastTold !== "" && toldResult !== "")
            Announcer.announce(resultCard)
        lastTold = toldResult
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.bottomMargin: view.viewState.busy ? busyBar.height : 0
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: Theme.spacing

            Heading {
                text: view.l10n.translate("checksum_generator_title")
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
                text: view.l10n.translate("checksum_generator_description")
                font.pixelSize: Theme.fontSize
                color: Theme.text
                opacity: Theme.textOpacity
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Layout.bottomMargin: Theme.spacingSmall
            }
            // The shared area shows its delete button under a summary line, so the chosen file
            // is that line.
            FileArea {
                objectName: "checksumFileArea"
                label: view.l10n.translate("checksum_generator_dragdrop")
                summary: view.viewState.selectedFile === "" ? "" : "File: " + view.viewState.fileName
                acceptsDrops: true
                summaryReplacesLabel: true
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                onClicked: view.viewState._pickFile()
                onDeleteClicked: view.viewState._clearSelectedFile()
                onDropped: (urls) => view.viewState._onDrop(urls)
                onHoveredChanged: view.viewState.hover = hovered
            }
            ColumnLayout {
                spacing: Theme.scaled(6)
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Label {
                    text: view.l10n.translate("checksum_generator_select_algorithm")
                    color: Theme.text
                }
                ChoiceBox {
                    id: algorithmBox
                    objectName: "algorithmBox"
                    FocusRing {}
                    model: view.viewState.algorithms
                    currentIndex: view.viewState.algorithmIndex
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: view.l10n.translate("checksum_generator_select_algorithm")
                    Layout.fillWidth: true
                    onActivated: (index) => view.viewState.selectedAlgorithm = textAt(index)
                    // The look of the text field under it: on the screen's background Material's
                    // flat box would not be seen.
                    topInset: 0
                    bottomInset: 0
                    background: Item {
                        implicitWidth: Theme.scaled(120)
                        implicitHeight: Theme.fieldHeight
                        Rectangle {
                            anchors.fill: parent
                            anchors.topMargin: Theme.scaled(3)
                            anchors.bottomMargin: -Theme.scaled(3)
                            radius: Theme.fieldRadius
                            color: Theme.shadow
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: Theme.fieldRadius
                            color: Theme.fieldBackground
                            opacity: algorithmBox.hovered ? Theme.hoverOpacity : 1
                            border.width: 1
                            border.color: Theme.cardBorder
                        }
                    }
                }
            }
            ShadowedTextField {
                objectName: "expectedField"
                hint: view.l10n.translate("checksum_generator_expected_label")
                text: view.viewState.expectedValue
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                field.onTextEdited: view.viewState.expectedValue = field.text
                field.onAccepted: view.viewState._generateChecksum()
            }
            Button {
                id: generateButton
                objectName: "checksumButton"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                readonly property string label: view.l10n.translate("checksum_generator_button")
                // While it runs the label gives way to the spinner.
                text: view.viewState.busy ? "" : label
                icon.source: view.viewState.busy ? "" : "qrc:/ZelkSuite/assets/icons/hash.svg"
                icon.color: Theme.text
                highlighted: true
                Material.accent: Theme.buttonFill
                enabled: !view.viewState.busy
                focusPolicy: Qt.StrongFocus
                Accessible.name: label
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.buttonHeight
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                onClicked: view.viewState._generateChecksum()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                BusyIndicator {
                    objectName: "checksumSpinner"
                    visible: view.viewState.busy
                    running: visible
                    width: Theme.scaled(32)
                    height: Theme.scaled(32)
                    anchors.centerIn: parent
                }
            }
            Rectangle {
                id: resultCard
                objectName: "checksumResultCard"
                visible: view.shownResult !== ""
                Accessible.role: Accessible.AlertMessage
                Accessible.name: view.toldResult
                implicitHeight: card.implicitHeight + 40
                radius: Theme.cardRadius
                color: Theme.cardBackground
                border.color: Theme.cardBorder
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin

                ColumnLayout {
                    id: card
                    anchors.fill: parent
                    anchors.margins: Theme.scaled(20)
                    spacing: Theme.spacingSmall

                    Label {
                        text: view.l10n.translate("checksum_generator_computed")
                        font.bold: true
                        color: Theme.text
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        spacing: Theme.spacingSmall
                        Layout.fillWidth: true
                        TextEdit {
                            objectName: "checksumResult"
                            text: view.shownResult
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            color: Theme.text
                            selectionColor: Theme.accent
                            font.family: "monospace"
                            font.pixelSize: Theme.monospaceFontSize
                            Accessible.name: text
                            Layout.fillWidth: true
                        }
                        ToolButton {
                            objectName: "copyChecksumButton"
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
                            Layout.alignment: Qt.AlignTop
                            onClicked: view.viewState._copyResult()
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                        }
                    }
                    // The verdict with its icon: a check for a match, an error mark for a mismatch.
                    RowLayout {
                        visible: view.viewState.verdictKey !== ""
                        spacing: Theme.spacingSmall
                        Layout.fillWidth: true
                        Icon {
                            objectName: "checksumVerdictIcon"
                            name: view.viewState.verdictIcon
                            Layout.alignment: Qt.AlignTop
                        }
                        Label {
                            objectName: "checksumVerdict"
                            visible: view.viewState.verdictKey !== ""
                            text: visible ? view.l10n.translate(view.viewState.verdictKey) : ""
                            color: view.viewState.verdictKey === "checksum_generator_match" ? Theme.success : Theme.danger
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                        }
                    }
                }
            }
            // The margin under the last visible item.
            Item { Layout.preferredHeight: Theme.spacing }
        }
    }
    BusyBar {
        id: busyBar
        visible: view.viewState.busy
        text: "Berechnung läuft..."
        progress: view.viewState.progress
        secondsLeft: view.viewState.secondsLeft
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
