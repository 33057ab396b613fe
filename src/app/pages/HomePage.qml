// The navigation shell: the side menu and the content area showing the selected section. The
// encryption section is one screen in two modes, so switching between Standard and Pro keeps it;
// any other change of section replaces the shown screen with a fresh one.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelkSuite

Item {
    id: homePage
    required property HomePageState pageState
    readonly property AppLocalizations l10n: Localizations.current
    readonly property bool wide: pageState.isMenuExpanded
    readonly property alias content: contentLoader.item

    Rectangle {
        id: sideMenu
        objectName: "sideMenu"
        width: homePage.wide ? 220 : 80
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: "#252526"
        Behavior on width {
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: homePage.wide ? 16 : 8
                Layout.bottomMargin: 12
                spacing: 0
                Image {
                    objectName: "logo"
                    source: "qrc:/ZelkSuite/assets/app_icon.png"
                    readonly property int side: homePage.wide ? 50 : 40
                    sourceSize: Qt.size(100, 100)
                    Layout.preferredWidth: side
                    Layout.preferredHeight: side
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                }
                Item { Layout.fillWidth: true }
                ToolButton {
                    objectName: "menuArrow"
                    icon.source: homePage.wide ? "qrc:/ZelkSuite/assets/icons/chevron_left.svg"
                                               : "qrc:/ZelkSuite/assets/icons/chevron_right.svg"
                    icon.width: 20
                    icon.height: 20
                    icon.color: Qt.rgba(1, 1, 1, 0.7)
                    onClicked: homePage.pageState.toggleMenu()
                }
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true

                Column {
                    width: parent.width

                    MenuButton {
                        objectName: "menuHome"
                        width: parent.width
                        expanded: homePage.wide
                        iconName: "house"
                        label: homePage.l10n.translate("home")
                        isSelected: homePage.pageState.selectedSection === "home"
                        onClicked: homePage.pageState.showHome()
                    }
                    MenuButton {
                        objectName: "menuStandard"
                        width: parent.width
                        expanded: homePage.wide
                        iconName: "lock"
                        label: homePage.l10n.translate("standard_mode")
                        isSelected: homePage.pageState.selectedSection === "encryption" && !homePage.pageState.isProMode
                        onClicked: homePage.pageState.showStandardEncryption()
                    }
                    MenuButton {
                        objectName: "menuPro"
                        width: parent.width
                        expanded: homePage.wide
                        iconName: "shield"
                        label: homePage.l10n.translate("pro_mode")
                        isSelected: homePage.pageState.selectedSection === "encryption" && homePage.pageState.isProMode
                        onClicked: homePage.pageState.showProEncryption()
                    }
                    MenuButton {
                        objectName: "menuDecrypt"
                        width: parent.width
                        expanded: homePage.wide
                        iconName: "lock_open"
                        label: homePage.l10n.translate("decrypt")
                        isSelected: homePage.pageState.selectedSection === "decryption"
                        onClicked: homePage.pageState.showDecryption()
                    }
                    MenuButton {
                        objectName: "menuSettings"
                        width: parent.width
                        expanded: homePage.wide
                        iconName: "gear"
                        label: homePage.l10n.translate("settings_menu")
                        isSelected: homePage.pageState.selectedSection === "settings"
                        onClicked: homePage.pageState.showSettings()
                    }
                    MenuButton {
                        objectName: "menuTools"
                        width: parent.width
                        expanded: homePage.wide
                        iconName: "wrench"
                        label: homePage.l10n.translate("tools")
                        trailingIcon: homePage.pageState.isToolsExpanded ? "chevron_up" : "chevron_down"
                        onClicked: homePage.pageState.toggleTools()
                    }
                    MenuButton {
                        objectName: "menuPasswordChecker"
                        visible: homePage.pageState.isToolsExpanded
                        width: parent.width
                        expanded: homePage.wide
                        iconName: "security"
                        label: homePage.l10n.translate("password_checker")
                        isSelected: homePage.pageState.selectedSection === "passwordChecker"
                        onClicked: homePage.pageState.showPasswordChecker()
                    }
                    MenuButton {
                        objectName: "menuPasswordGenerator"
                        visible: homePage.pageState.isToolsExpanded
                        width: parent.width
                        expanded: homePage.wide
                        iconName: "key"
                        label: homePage.l10n.translate("password_generator")
                        isSelected: homePage.pageState.selectedSection === "passwordGenerator"
                        onClicked: homePage.pageState.showPasswordGenerator()
                    }
                    MenuButton {
                        objectName: "menuChecksumGenerator"
                        visible: homePage.pageState.isToolsExpanded
                        width: parent.width
                        expanded: homePage.wide
                        iconName: "check_box"
                        label: homePage.l10n.translate("checksum_generator")
                        isSelected: homePage.pageState.selectedSection === "checksumGenerator"
                        onClicked: homePage.pageState.showChecksumGenerator()
                    }
                }
            }
        }
    }

    Loader {
        id: contentLoader
        objectName: "content"
        anchors.left: sideMenu.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        // One component per section: the same component (Standard and Pro) keeps its screen.
        sourceComponent: {
            switch (homePage.pageState.selectedSection) {
            case "encryption": return encryptionScreen
            case "decryption": return decryptionScreen
            case "settings": return settingsScreen
            case "passwordChecker": return passwordCheckerScreen
            case "passwordGenerator": return passwordGeneratorScreen
            case "checksumGenerator": return checksumGeneratorScreen
            default: return homeScreen
            }
        }
    }

    Component {
        id: homeScreen
        HomeView {
            objectName: "homeView"
            onStandardTapped: homePage.pageState.showStandardEncryption()
            onProTapped: homePage.pageState.showProEncryption()
            onDecryptTapped: homePage.pageState.showDecryption()
        }
    }
    Component {
        id: encryptionScreen
        PlaceholderView { objectName: "encryptionView"; section: "encryption"; isProMode: homePage.pageState.isProMode }
    }
    Component {
        id: decryptionScreen
        PlaceholderView { objectName: "decryptionView"; section: "decryption" }
    }
    Component {
        id: settingsScreen
        PlaceholderView { objectName: "settingsView"; section: "settings" }
    }
    Component {
        id: passwordCheckerScreen
        PlaceholderView { objectName: "passwordCheckerView"; section: "passwordChecker" }
    }
    Component {
        id: passwordGeneratorScreen
        PlaceholderView { objectName: "passwordGeneratorView"; section: "passwordGenerator" }
    }
    Component {
        id: checksumGeneratorScreen
        PlaceholderView { objectName: "checksumGeneratorView"; section: "checksumGenerator" }
    }
}
