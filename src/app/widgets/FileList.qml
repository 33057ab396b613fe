// The files of the encryption screen, one line each (FileLine: name, size or mark, folder, and a
// button that takes the line off). About five lines show at once; more scroll. Tab reaches each
// line and its button, and Delete on either takes the line off; the focus then moves to the same
// place on the line that took its place (the one before, where the last went), or to
// `emptyFocus` once the list is empty.
import QtQuick
import QtQuick.Controls
import ZelkSuite

Item {
    id: list
    required property FileListModel lines
    // Takes no removal just now (while a job runs); the lines say why.
    property bool locked: false
    property string lockedText
    // What the list is called to a screen reader (the summary of its files).
    property string name
    // Where the focus goes when the last line is taken off.
    property Item emptyFocus: null
    // The line's removal is asked for; the owner takes it off the list.
    signal removeRequested(int index)
    readonly property AppLocalizations l10n: Localizations.current
    // The lines shown before the list scrolls.
    readonly property int shownLines: 5
    // The lines are of one height: a name and a folder.
    readonly property real lineHeight: column.implicitHeight / Math.max(1, repeater.count)

    objectName: "fileList"
    visible: repeater.count > 0
    // Dimmed while locked, as the file area above it is.
    opacity: locked ? Theme.lockedOpacity : 1
    implicitHeight: Math.min(column.implicitHeight, shownLines * lineHeight)

    // Asks for the line's removal, then hands the focus on, the way it came (a ring for the
    // keyboard, none for the mouse).
    function remove(index, reason, fromButton) {
        if (list.locked)
            return
        list.removeRequested(index)
        if (repeater.count === 0) {
            if (list.emptyFocus !== null)
                list.emptyFocus.forceActiveFocus(reason)
            return
        }
        const next = repeater.itemAt(Math.min(index, repeater.count - 1)) as FileLine
        if (next !== null)
            next.takeFocus(reason, fromButton)
    }

    Flickable {
        id: scroller
        objectName: "fileListScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        // Shown, and always, only when the lines do not all fit.
        ScrollBar.vertical: ScrollBar {
            id: bar
            policy: scroller.contentHeight > scroller.height + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Accessible.role: Accessible.List
        Accessible.name: list.name

        Column {
            id: column
            width: scroller.width - (bar.policy === ScrollBar.AlwaysOn ? bar.width : 0)
            Repeater {
                id: repeater
                model: list.lines
                delegate: FileLine {}
                // Each line follows the list's lock, and asks the list for its removal.
                onItemAdded: (index, item) => {
                    const line = item as FileLine
                    line.locked = Qt.binding(() => list.locked)
                    line.lockedText = Qt.binding(() => list.lockedText)
                    line.removeAsked.connect((reason, fromButton) => list.remove(line.index, reason, fromButton))
                }
            }
        }
    }
}
