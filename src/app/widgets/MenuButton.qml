// One entry of the side menu, drawn for its MenuEntry: the icon and, while the menu is wide, the
// label (and for Tools the arrow of its group). While narrow the icon alone is centred and a tool
// tip names the entry. The highlighted entry has a faint white background; keyboard focus draws
// the focus ring within it. Return, Enter and Space activate it; Up and Down move between
// the entries.
import QtQuick
import QtQuick.Controls
import ZelkSuite

AbstractButton {
    id: entry
    // A reader's press action clicks, as the mouse and the keys do.
    Accessible.onPressAction: if (enabled) clicked()
    required property MenuEntry modelData
    readonly property string label: Localizations.current.translate(modelData.labelKey)
    readonly property bool isSelected: modelData.isSelected
    // 0 narrow, 1 wide. Taken from the entry's width, which is the menu's, so that icon, label and
    // arrow move with the menu's own animation.
    readonly property real expansion: Math.min(1, Math.max(0, (width - Theme.menuWidthNarrow)
                                                           / (Theme.menuWidthWide - Theme.menuWidthNarrow)))
    // Drawn wide, if only in part: the label shows, the tool tip does not.
    readonly property bool expanded: expansion > 0
    readonly property alias toolTip: tip

    objectName: modelData.name
    visible: modelData.isShown
    width: parent ? parent.width : 0
    implicitHeight: Theme.menuEntryHeight
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    // The current section's entry says so, as the highlight shows it.
    Accessible.selectable: true
    Accessible.selected: isSelected

    // Chosen from the keyboard, a section's entry hands the focus on to the section's screen,
    // however the entry got the focus (Tab, or a screen reader moving it there); a click or a
    // reader's press leaves the focus where it is.
    onClicked: modelData.activate()
    Keys.onReturnPressed: modelData.activateFromKeyboard()
    Keys.onEnterPressed: modelData.activateFromKeyboard()
    Keys.onSpacePressed: modelData.activateFromKeyboard()
    Keys.onUpPressed: entry.focusNeighbour(false)
    Keys.onDownPressed: entry.focusNeighbour(true)

    // Up and Down stay among the entries: to the next one shown, and no further than the first
    // or the last.
    function focusNeighbour(forward: bool) {
        const next = entry.nextItemInFocusChain(forward)
        if (next !== null && next.parent === entry.parent)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    background: Rectangle {
        color: entry.isSelected ? Theme.highlight : "transparent"
        Rectangle {
            anchors.fill: parent
            color: Theme.text
            opacity: entry.down ? Theme.menuPressedOpacity : (entry.hovered ? Theme.menuHoverOpacity : 0)
        }
    }
    // The entry places its icon, label and arrow itself, by its expansion.
    contentItem: Item {}
    // Within the entry: the menu clips at its edges.
    FocusRing {
        inside: true
    }

    Icon {
        id: icon
        objectName: "menuEntryIcon"
        // Wide at the left, narrow centred, on the way in between.
        readonly property real centredX: (entry.width - width) / 2
        name: entry.modelData.iconName
        opacity: Theme.textOpacity
        x: Math.round(centredX + (Theme.spacing - centredX) * entry.expansion)
        anchors.verticalCenter: parent.verticalCenter
    }
    Label {
        objectName: "menuEntryLabel"
        visible: entry.expansion > 0
        opacity: Theme.textOpacity * entry.expansion
        text: entry.label
        color: Theme.text
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        x: icon.x + icon.width + Theme.spacingMedium
        width: Math.max(0, (trailing.visible ? trailing.x - Theme.scaled(6) : entry.width - Theme.scaled(10)) - x)
        anchors.verticalCenter: parent.verticalCenter
    }
    Icon {
        id: trailing
        visible: entry.modelData.isExpandable && entry.expansion > 0
        name: !entry.modelData.isExpandable ? "" : entry.modelData.isExpanded ? "chevron_up" : "chevron_down"
        size: Theme.scaled(18)
        opacity: Theme.textOpacity * entry.expansion
        x: entry.width - Theme.scaled(10) - width
        anchors.verticalCenter: parent.verticalCenter
    }

    // Narrow, the label is hidden: the tool tip names the entry under the pointer or the keyboard
    // focus, beside the menu.
    ToolTip {
        id: tip
        text: entry.label
        visible: !entry.expanded && (entry.hovered || entry.visualFocus)
        delay: Theme.toolTipDelay
        x: entry.width + Theme.spacingTiny
        y: (entry.height - implicitHeight) / 2
    }
}
