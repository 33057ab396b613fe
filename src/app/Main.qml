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
    width: Theme.windowWidth
    height: Theme.windowHeight
    minimumWidth: Theme.minimumWindowWidth
    minimumHeight: Theme.minimumWindowHeight
    color: Theme.background
    // Every control's text follows the application font's size and reads as it is written:
    // Material would draw a button's text in capitals.
    font.pixelSize: Theme.fontSize
    font.capitalization: Font.MixedCase

    Material.theme: Material.Dark
    Material.primary: Theme.accent
    // The marks of check boxes, radio buttons, switches and sliders; the filled buttons take
    // Theme.buttonFill.
    Material.accent: Theme.controlFill
    Material.background: Theme.background

    // The locale of Qt's own controls follows the language. (A Binding, because the tools cannot
    // see the type of ApplicationWindow.locale.)
    Binding {
        target: myApp
        property: "locale"
        value: Qt.locale(AppLanguage.locale)
    }

    // Closing while a job runs asks first; stopping it leaves nothing of it behind.
    onClosing: (close) => {
        if (RunningJobs.running) {
            close.accepted = false
            quitDialog.open()
        }
    }
    Connections {
        target: RunningJobs
        function onReadyToQuit() { Qt.quit() }
    }
    QuitDialog {
        id: quitDialog
    }

    HomePage {
        objectName: "homePage"
        anchors.fill: parent
        pageState: HomePageState {}
    }
    // Every screen's messages, at the bottom of the window.
    Snackbar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.scaled(72)
        z: 10
    }
}
