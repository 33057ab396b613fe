// MyApp: the root frame. Dark Material theme with the accent blue; its only content is the
// navigation shell. The window's size, place and title are set by the program before it shows.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import ZelkSuite

ApplicationWindow {
    id: myApp
    objectName: "myApp"
    title: "ZELK Suite"
    visible: false
    width: 1200
    height: 800
    minimumWidth: 1200
    minimumHeight: 700
    color: "#1E1E1E"
    locale: Qt.locale(AppLanguage.locale)

    Material.theme: Material.Dark
    Material.primary: "#2FA3E6"
    Material.accent: "#2FA3E6"
    Material.background: "#1E1E1E"

    HomePage {
        objectName: "homePage"
        anchors.fill: parent
        pageState: HomePageState {}
    }
}
