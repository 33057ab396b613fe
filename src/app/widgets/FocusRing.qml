// The one mark of the keyboard's focus, on every control that takes it: an outline in the focus
// colour around the control's visible shape (its background where it has one), a little outside
// it, so that it stands against what lies around the control and never against the control's own
// fill. Declared inside the control; it shows while the control has the focus from the keyboard
// (Tab, Backtab, F6, choosing a section), or, for a text field, while it takes typing (`shown`).
// `inside` draws it within the control's edge instead, where the control fills a strip that
// clips anything beyond it (the menu's entries, the on-screen keyboard's rows).
import QtQuick
import QtQuick.Templates as T
import ZelkSuite

Rectangle {
    id: ring
    // Any control, whatever its style draws it as.
    readonly property T.Control control: parent as T.Control
    property bool shown: control !== null && control.visualFocus
    property bool inside: false
    // The item the outline goes round: the control's background where it is inset within the
    // control (Material's buttons and drop-downs are), else the control.
    readonly property Item background: control !== null ? control.background : null
    property Item shape: background !== null ? background : ring.parent
    readonly property real offset: inside ? 0 : Theme.focusRingGap + Theme.focusRingWidth

    objectName: "focusRing"
    x: shape === parent ? -offset : shape.x - offset
    y: shape === parent ? -offset : shape.y - offset
    width: shape.width + 2 * offset
    height: shape.height + 2 * offset
    radius: Theme.scaled(6) + (inside ? 0 : offset)
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.focusRing
    visible: shown
    z: 100
}
