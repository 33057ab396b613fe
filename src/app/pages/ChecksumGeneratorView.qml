// The checksum tool: one file, chosen through the dialog or dropped, the algorithm, an optional
// expected value, the button, and the card with the computed digest and the verdict.
import QtQuick
import QtQuick.Controls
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
            spacing: 16

            Heading {
                text: view.l10n.translate("checksum_generator_title")
                font.bold: true
                font.pixelSize: 24
                color: Theme.text
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.topMargin: 32
                Layout.leftMargin: 32
                Layout.rightMargin: 32
            }
            Label {
                text: view.l10n.translate("checksum_generator_description")
                font.pixelSize: 14
                color: Theme.text
                opacity: Theme.textOpacity
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                Layout.bottomMargin: 8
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
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                onClicked: view.viewState._pickFile()
                onDeleteClicked: view.viewState._clearSelectedFile()
                onDropped: (urls) => view.viewState._onDrop(urls)
                onHoveredChanged: view.viewState.hover = hovered
            }
            ColumnLayout {
                spacing: 6
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                Label {
                    text: view.l10n.translate("checksum_generator_select_algorithm")
                    color: Theme.text
                }
                ChoiceBox {
                    id: algorithmBox
                    objectName: "algorithmBox"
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
                        implicitWidth: 120
                        implicitHeight: 44
                        Rectangle {
                            anchors.fill: parent
                            anchors.topMargin: 3
                            anchors.bottomMargin: -3
                            radius: Theme.fieldRadius
                            color: Theme.shadow
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: Theme.fieldRadius
                            color: Theme.fieldBackground
                            opacity: algorithmBox.hovered ? Theme.hoverOpacity : 1
                            border.width: algorithmBox.visualFocus ? Theme.focusRingWidth : 1
                            border.color: algorithmBox.visualFocus ? Theme.accent : Theme.cardBorder
                        }
                    }
                }
            }
            ShadowedTextField {
                objectName: "expectedField"
                hint: view.l10n.translate("checksum_generator_expected_label")
                text: view.viewState.expectedValue
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                field.onTextEdited: view.viewState.expectedValue = field.text
                field.onAccepted: view.viewState._generateChecksum()
            }
            Button {
                id: generateButton
                objectName: "checksumButton"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                readonly property string label: view.l10n.translate("checksum_generator_button")
                // While it runs the label gives way to the spinner.
                text: view.viewState.busy ? "" : label
                icon.source: view.viewState.busy ? "" : "qrc:/ZelkSuite/assets/icons/hash.svg"
                icon.color: Theme.text
                highlighted: true
                enabled: !view.viewState.busy
                focusPolicy: Qt.StrongFocus
                Accessible.name: label
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                onClicked: view.viewState._generateChecksum()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                BusyIndicator {
                    objectName: "checksumSpinner"
                    visible: view.viewState.busy
                    running: visible
                    width: 32
                    height: 32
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
                Layout.leftMargin: 32
                Layout.rightMargin: 32

                ColumnLayout {
                    id: card
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 8

                    Label {
                        text: view.l10n.translate("checksum_generator_computed")
                        font.bold: true
                        color: Theme.text
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        spacing: 8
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
                            font.pixelSize: 15
                            Accessible.name: text
                            Layout.fillWidth: true
                        }
                        ToolButton {
                            objectName: "copyChecksumButton"
                            // A reader's press action clicks, as the mouse and the keys do.
                            Accessible.onPressAction: if (enabled) clicked()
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
                    Label {
                        objectName: "checksumVerdict"
                        visible: view.viewState.verdictKey !== ""
                        text: visible ? view.l10n.translate(view.viewState.verdictKey) : ""
                        color: view.viewState.verdictKey === "checksum_generator_match" ? Theme.success : Theme.danger
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
            }
            // The margin under the last visible item.
            Item { Layout.preferredHeight: 16 }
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
