// The password breach checker: a password, asked of the range service by the first five digits of
// its SHA-1, and how often it occurs in known leaks.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZelkSuite

Rectangle {
    id: view
    required property HomePageState pageState
    readonly property AppLocalizations l10n: Localizations.current
    readonly property PasswordCheckerViewState viewState: PasswordCheckerViewState {}
    Component.onCompleted: pageState.registerScreen(viewState)

    objectName: "passwordCheckerView"
    color: Theme.background
    // The verdict (a breach count, or none) is spoken as an alert when its card appears, and told
    // again when a new check changes it.
    readonly property string verdict: viewState.resultKey === "" ? ""
        : viewState.resultFrom(l10n.translate(viewState.resultKey))
    property string toldVerdict
    onVerdictChanged: {
        if (toldVerdict !== "" && verdict !== "")
            Announcer.announce(resultCard)
        toldVerdict = verdict
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: Theme.spacing

            Heading {
                text: view.l10n.translate("password_checker_title")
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
                text: view.l10n.translate("password_checker_description")
                font.pixelSize: Theme.fontSize
                color: Theme.text
                opacity: Theme.textOpacity
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
            }
            // The explanation opens and closes under this row.
            // A button, flat as a row: a press opens or closes the explanation, and that is
            // what a reader must hear (a list's row would be read as an entry to choose).
            ToolButton {
                objectName: "moreInfoRow"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                text: view.l10n.translate("password_checker_more_info")
                display: AbstractButton.TextBesideIcon
                icon.source: view.viewState.explanationShown
                             ? "qrc:/ZelkSuite/assets/icons/chevron_up.svg"
                             : "qrc:/ZelkSuite/assets/icons/chevron_down.svg"
                icon.color: Theme.accent
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                Layout.leftMargin: Theme.scaled(20)
                Layout.rightMargin: Theme.pageMargin
                onClicked: view.viewState.toggleExplanation()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Rectangle {
                objectName: "explanationCard"
                visible: view.viewState.explanationShown
                color: Theme.panelBackground
                radius: Theme.fieldRadius
                border.color: Theme.cardBorder
                implicitHeight: explanation.implicitHeight + 32
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Label {
                    id: explanation
                    text: view.l10n.translate("password_checker_description")
                    color: Theme.text
                    wrapMode: Text.WordWrap
                    anchors.fill: parent
                    anchors.margins: Theme.spacing
                }
            }
            PasswordField {
                objectName: "checkerPasswordField"
                hint: view.l10n.translate("password_checker_enter_password")
                text: view.viewState.password
                revealable: false
                keyboardAllowed: false
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                onEdited: (text) => view.viewState.password = text
            }
            Button {
                id: checkButton
                objectName: "checkButton"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                text: view.l10n.translate("password_checker_button")
                highlighted: true
                Material.accent: Theme.buttonFill
                enabled: !view.viewState.busy
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.buttonHeight
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                // While a query runs the button spins instead of naming itself.
                contentItem: Item {
                    implicitHeight: Theme.scaled(24)
                    Label {
                        visible: !view.viewState.busy
                        text: checkButton.text
                        color: Theme.text
                        // As the other buttons draw their texts.
                        font: checkButton.font
                        anchors.centerIn: parent
                    }
                    BusyIndicator {
                        objectName: "checkSpinner"
                        visible: view.viewState.busy
                        running: visible
                        width: Theme.scaled(28)
                        height: Theme.smallButtonSize
                        anchors.centerIn: parent
                    }
                }
                onClicked: view.viewState._checkPassword()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Rectangle {
                id: resultCard
                objectName: "resultCard"
                visible: view.viewState.resultKey !== ""
                Accessible.role: Accessible.AlertMessage
                Accessible.name: view.verdict
                color: Theme.panelBackground
                radius: Theme.fieldRadius
                border.color: Theme.cardBorder
                implicitHeight: resultRow.implicitHeight + 2 * Theme.spacing
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Layout.bottomMargin: Theme.pageMargin
                // The answer with its icon: a check, a warning or an error mark.
                Row {
                    id: resultRow
                    anchors.fill: parent
                    anchors.margins: Theme.spacing
                    spacing: Theme.spacingMedium
                    Icon {
                        id: resultIcon
                        objectName: "resultIcon"
                        name: view.viewState.resultIcon
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        id: result
                        objectName: "resultText"
                        width: resultRow.width - resultIcon.width - resultRow.spacing
                        text: view.verdict
                        color: Theme.text
                        font.pixelSize: Theme.headingFontSize
                        wrapMode: Text.WordWrap
                        Accessible.name: text
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
