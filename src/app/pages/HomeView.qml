// The landing content: a greeting and three cards that lead to the main tasks.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelkSuite

Rectangle {
    id: homeView
    required property HomePageState pageState
    Component.onCompleted: pageState.registerScreen(null)
    readonly property AppLocalizations l10n: Localizations.current

    objectName: "homeView"
    color: Theme.background

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 0

            Heading {
                text: homeView.l10n.translate("home_view_title")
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
                text: homeView.l10n.translate("home_view_description")
                font.pixelSize: Theme.fontSize
                color: Theme.text
                opacity: Theme.textOpacity
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.topMargin: Theme.spacingSmall
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Layout.bottomMargin: Theme.spacingLarge
            }
            HomeCard {
                objectName: "standardCard"
                iconName: "lock"
                title: homeView.l10n.translate("home_view_standard_title")
                description: homeView.l10n.translate("home_view_standard_description")
                onClicked: homeView.pageState.showSection("encryption")
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Layout.bottomMargin: Theme.spacing
            }
            HomeCard {
                objectName: "proCard"
                iconName: "shield"
                title: homeView.l10n.translate("home_view_pro_title")
                description: homeView.l10n.translate("home_view_pro_description")
                onClicked: homeView.pageState.showSection("pro")
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Layout.bottomMargin: Theme.spacing
            }
            HomeCard {
                objectName: "decryptCard"
                iconName: "lock_open"
                title: homeView.l10n.translate("home_view_decrypt_title")
                description: homeView.l10n.translate("home_view_decrypt_description")
                onClicked: homeView.pageState.showSection("decryption")
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                Layout.bottomMargin: Theme.pageMargin
            }
        }
    }
}
