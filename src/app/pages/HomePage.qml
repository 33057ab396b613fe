// The navigation shell: the side menu and the content area showing the selected section. The
// encryption section is one screen in two modes, so switching between Standard and Pro keeps it;
// any other change of section replaces the shown screen with a fresh one.
import QtQuick
import QtQuick.Controls
import ZelkSuite

Item {
    id: homePage
    required property HomePageState pageState
    readonly property alias content: contentLoader.item
    // 1 while the menu is wide, 0 while it is narrow. The menu's width and its logo follow this
    // one animation, and the entries follow the width.
    property real expansion: pageState.isMenuExpanded ? 1 : 0
    Behavior on expansion {
        NumberAnimation { duration: Theme.menuAnimationDuration; easing.type: Easing.InOutQuad }
    }

    // The keyboard's ways between the menu and the screen: a section chosen from the keyboard hands
    // the focus on to its first control, and F6 or Ctrl+Tab (Shift+F6, Ctrl+Shift+Tab) moves it
    // from the menu to the screen and from the screen back to the menu.
    function focusContent() {
        const screen = contentLoader.item as Item
        if (screen === null)
            return
        const first = screen.nextItemInFocusChain(true)
        for (let up = first; up !== null; up = up.parent) {
            if (up === screen) {
                first.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }
    function focusMenu() {
        const entry = entryRepeater.itemAt(homePage.pageState.focusEntryIndex())
        if (entry !== null)
            entry.forceActiveFocus(Qt.TabFocusReason)
    }
    function switchRegion() {
        for (let up = homePage.Window.activeFocusItem; up !== null; up = up.parent) {
            if (up === sideMenu) {
                focusContent()
                return
            }
        }
        focusMenu()
    }
    // A control the keyboard reaches is scrolled into sight, where a screen (or the menu) is too
    // long for the window: Tab and Shift+Tab never leave the focus out of view. A list that
    // scrolls within a screen that scrolls brings it into its own sight first, then the screen.
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: {
        const focused = homePage.focusedItem
        if (focused === null)
            return
        for (let up = focused.parent; up !== null; up = up.parent) {
            const scroller = up as Flickable
            if (scroller === null)
                continue
            const margin = Theme.spacing
            const top = focused.mapToItem(scroller.contentItem, 0, 0).y - margin
            const bottom = top + focused.height + 2 * margin
            const end = Math.max(0, scroller.contentHeight - scroller.height)
            if (top < scroller.contentY)
                scroller.contentY = Math.max(0, top)
            else if (bottom > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(end, bottom - scroller.height)
        }
    }
    Connections {
        target: homePage.pageState
        function onScreenFocusWanted() { homePage.focusContent() }
    }
    Shortcut {
        sequences: ["F6", "Shift+F6", "Ctrl+Tab", "Ctrl+Shift+Tab", "Ctrl+Backtab"]
        onActivated: homePage.switchRegion()
    }

    Rectangle {
        id: sideMenu
        objectName: "sideMenu"
        width: Theme.menuWidthNarrow + (Theme.menuWidthWide - Theme.menuWidthNarrow) * homePage.expansion
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: Theme.menuBackground
        // Nothing of the menu reaches past its edge: neither drawn nor under the pointer.
        clip: true

        // The logo, free space and the arrow. Margins 16 wide, 8 narrow; the arrow's button
        // narrows from 48 to 32 so that, hover circle and all, it fits beside the logo within
        // the narrow width.
        Item {
            id: header
            readonly property real margin: Theme.spacingSmall * (1 + homePage.expansion)
            readonly property real rowHeight: Math.max(logo.height, arrow.height)
            width: parent.width
            height: margin + rowHeight + Theme.spacingMedium

            Image {
                id: logo
                objectName: "logo"
                readonly property real side: Theme.logoSizeNarrow
                                             + (Theme.logoSizeWide - Theme.logoSizeNarrow) * homePage.expansion
                x: header.margin
                y: header.margin + (header.rowHeight - height) / 2
                width: side
                height: side
                source: "qrc:/ZelkSuite/assets/app_icon.png"
                sourceSize.width: 100
                sourceSize.height: 100
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
            ToolButton {
                id: arrow
                objectName: "menuArrow"
                // A reader's press action clicks, as the mouse and the keys do.
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                width: Theme.scaled(32) + Theme.spacing * homePage.expansion
                height: Theme.controlHeight
                x: header.width - Theme.spacing * homePage.expansion - width
                y: header.margin + (header.rowHeight - height) / 2
                icon.source: homePage.pageState.isMenuExpanded
                             ? "qrc:/ZelkSuite/assets/icons/chevron_left.svg"
                             : "qrc:/ZelkSuite/assets/icons/chevron_right.svg"
                icon.width: Theme.menuArrowIconSize
                icon.height: Theme.menuArrowIconSize
                icon.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, Theme.textOpacity)
                // A screen reader says what the arrow does, as it does for the keyboard's keys.
                Accessible.name: Localizations.current.translate(homePage.pageState.isMenuExpanded ? "collapse_menu"
                                                                                     : "expand_menu")
                onClicked: homePage.pageState.toggleMenu()
                Keys.onReturnPressed: homePage.pageState.toggleMenu()
                Keys.onEnterPressed: homePage.pageState.toggleMenu()
            }
        }

        // The entries, one delegate per entry of the page state's menu. It scrolls only where the
        // window is too low for it; the indicator takes no input, so the entries keep their whole
        // width for the pointer.
        Flickable {
            id: entries
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            contentWidth: width
            contentHeight: entryColumn.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            ScrollIndicator.vertical: ScrollIndicator {}

            Column {
                id: entryColumn
                width: entries.width
                Repeater {
                    id: entryRepeater
                    model: homePage.pageState.menuEntries
                    delegate: MenuButton {}
                }
            }
        }
    }

    // The screen of the selected section. Each screen takes the page state as a required
    // property; a new section loads a fresh screen, while Standard and Pro, being one section,
    // keep theirs.
    Loader {
        id: contentLoader
        objectName: "content"
        readonly property string section: homePage.pageState.selectedSection
        property string loadedSection
        // The screen of each section.
        readonly property var screens: ({
            home: "HomeView.qml",
            encryption: "EncryptionView.qml",
            decryption: "DecryptionView.qml",
            settings: "SettingsView.qml",
            passwordChecker: "PasswordCheckerView.qml",
            passwordGenerator: "PasswordGeneratorView.qml",
            checksumGenerator: "ChecksumGeneratorView.qml"
        })
        anchors.left: sideMenu.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        onSectionChanged: load()
        Component.onCompleted: load()

        function load() {
            if (section === loadedSection)
                return
            loadedSection = section
            setSource(screens[section], { pageState: homePage.pageState })
        }
    }
}
