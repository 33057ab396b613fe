// The settings screen: language, update check, clearing the program's temporary files and the
// on-screen keyboard switch, as four cards under a title bar.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZelkSuite

Rectangle {
    id: view
    required property HomePageState pageState
    readonly property AppLocalizations l10n: Localizations.current
    readonly property SettingsViewState viewState: SettingsViewState {}
    Component.onCompleted: pageState.registerScreen(viewState)

    objectName: "settingsView"
    color: Theme.background

    // One card of the screen: a heading with its icon, then what the card holds.
    component SettingsCard: Rectangle {
        id: card
        property string icon
        property string heading
        default property alias content: body.data
        color: Theme.panelBackground
        radius: Theme.fieldRadius
        border.color: Theme.cardBorder
        implicitHeight: column.implicitHeight + 32
        Layout.fillWidth: true
        Layout.leftMargin: Theme.pageMargin
        Layout.rightMargin: Theme.pageMargin
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: Theme.spacing
            spacing: Theme.spacingMedium
            RowLayout {
                spacing: Theme.spacingMedium
                visible: card.heading !== ""
                Icon {
                    name: card.icon
                }
                Heading {
                    text: card.heading
                    color: Theme.text
                    font.bold: true
                    font.pixelSize: Theme.headingFontSize
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                }
            }
            ColumnLayout {
                id: body
                spacing: Theme.spacingMedium
                Layout.fillWidth: true
            }
        }
    }

    Rectangle {
        id: titleBar
        objectName: "settingsTitleBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: Theme.titleBarHeight
        color: Theme.panelBackground
        Heading {
            objectName: "settingsTitle"
            text: view.l10n.translate("settings")
            color: Theme.text
            font.pixelSize: Theme.barTitleFontSize
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: Theme.pageMargin
        }
    }

    ScrollView {
        id: scroll
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: Theme.spacing

            Item {
                implicitHeight: Theme.scaled(8)
            }
            SettingsCard {
                objectName: "languageCard"
                icon: "globe"
                heading: view.l10n.translate("language")
                ChoiceBox {
                    objectName: "languageList"
                    FocusRing {}
                    model: view.viewState.languageLabels
                    currentIndex: view.viewState.languageIndexFor(AppLanguage.locale)
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: view.l10n.translate("language")
                    Layout.fillWidth: true
                    onActivated: (index) => view.viewState.chooseLanguage(textAt(index))
                }
            }
            SettingsCard {
                objectName: "updateCard"
                icon: "update"
                heading: view.l10n.translate("update")
                Rectangle {
                    color: Theme.cardBorder
                    implicitHeight: 1
                    Layout.fillWidth: true
                }
                RowLayout {
                    spacing: Theme.spacingSmall
                    Label {
                        objectName: "versionLine"
                        text: view.l10n.translate("update_info_current_version") + view.viewState.currentVersion
                        color: view.viewState.updateAvailable ? Theme.danger : Theme.success
                        font.pixelSize: Theme.fontSize
                    }
                    Icon {
                        objectName: "upToDateMark"
                        name: "check_circle_success"
                        size: Theme.scaled(18)
                        visible: !view.viewState.updateAvailable && view.viewState.latestVersion !== ""
                    }
                }
                // A build without an update server says how it is kept up to date instead.
                Label {
                    objectName: "noUpdateAddress"
                    visible: !view.viewState.hasUpdateAddress
                    text: view.l10n.translate("update_no_address")
                    color: Theme.text
                    font.pixelSize: Theme.fontSize
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                    // Wrapped to the card's width: its one long line must not widen the card.
                    Layout.preferredWidth: 0
                }
                Button {
                    id: updateButton
                    objectName: "updateButton"
                    // A reader's press action clicks, as the mouse and the keys do.
                    Accessible.onPressAction: if (enabled) clicked()
                    FocusRing {}
                    text: view.l10n.translate("update")
                    highlighted: true
                    Material.accent: Theme.buttonFill
                    enabled: !view.viewState.checking
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: text
                    Layout.fillWidth: true
                    Layout.preferredHeight: Theme.controlHeight
                    // While a check runs the button spins instead of naming itself.
                    contentItem: Item {
                        implicitHeight: Theme.scaled(24)
                        Label {
                            visible: !view.viewState.checking
                            text: updateButton.text
                            color: Theme.text
                            // As the other buttons draw their texts.
                            font: updateButton.font
                            anchors.centerIn: parent
                        }
                        BusyIndicator {
                            objectName: "updateSpinner"
                            visible: view.viewState.checking
                            running: visible
                            width: Theme.scaled(28)
                            height: Theme.smallButtonSize
                            anchors.centerIn: parent
                        }
                    }
                    onClicked: view.viewState._checkForUpdates()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
                ColumnLayout {
                    objectName: "updateDetails"
                    visible: view.viewState.updateAvailable && view.viewState.latestVersion !== ""
                    spacing: Theme.scaled(6)
                    Layout.fillWidth: true
                    Label {
                        objectName: "latestVersionLine"
                        text: view.l10n.translate("update_info_latest_version") + view.viewState.latestVersion
                              + (view.viewState.releaseDate === "" ? ""
                                 : "  (" + view.l10n.translate("update_info_release_date")
                                   + view.viewState.releaseDate + ")")
                        color: Theme.text
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                    Label {
                        id: downloadLink
                        objectName: "downloadLink"
                        visible: view.viewState.downloadUrl !== ""
                        text: view.l10n.translate("update_info_download") + " " + view.viewState.downloadUrl
                        color: Theme.accent
                        font.underline: true
                        wrapMode: Text.WrapAnywhere
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Link
                        Accessible.name: text
                        Layout.fillWidth: true
                        Keys.onReturnPressed: view.viewState.openDownload()
                        Keys.onEnterPressed: view.viewState.openDownload()
                        Keys.onSpacePressed: view.viewState.openDownload()
                        FocusRing {
                            shown: downloadLink.activeFocus
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: view.viewState.openDownload()
                        }
                    }
                }
            }
            SettingsCard {
                objectName: "privacyCard"
                icon: "security"
                heading: "Datenschutz & Cache"
                Rectangle {
                    color: Theme.cardBorder
                    implicitHeight: 1
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "clearCacheButton"
                    // A reader's press action clicks, as the mouse and the keys do.
                    Accessible.onPressAction: if (enabled) clicked()
                    FocusRing {}
                    text: view.l10n.translate("clear_cache")
                    icon.source: "qrc:/ZelkSuite/assets/icons/delete.svg"
                    icon.color: Theme.text
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: text
                    Layout.fillWidth: true
                    Layout.preferredHeight: Theme.controlHeight
                    onClicked: view.viewState._clearCache()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
            }
            SettingsCard {
                objectName: "keyboardCard"
                Layout.bottomMargin: Theme.pageMargin
                RowLayout {
                    spacing: Theme.spacingMedium
                    Layout.fillWidth: true
                    Icon {
                        name: "keyboard"
                    }
                    Label {
                        text: view.l10n.translate("on_screen_keyboard")
                        color: Theme.text
                        font.pixelSize: Theme.headingFontSize
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                    Switch {
                        // A reader's toggle acts as a click does: the check and what it stands for change.
                        Accessible.onToggleAction: if (enabled) { toggle(); toggled(); clicked() }
                        objectName: "keyboardSwitch"
                        FocusRing {}
                        checked: AppSettings.useOnScreenKeyboard
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: view.l10n.translate("on_screen_keyboard")
                        onToggled: view.viewState.setUseOnScreenKeyboard(checked)
                    }
                }
            }
        }
    }
}
