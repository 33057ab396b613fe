// A combo box that a screen reader hears once, by its name, with the current choice told as its
// description. The style draws the choice in a text field of its own inside the box; left in the
// accessible tree, that field would be read as a second, nameless text.
import QtQuick
import QtQuick.Controls

ComboBox {
    id: box
    Accessible.description: displayText

    function leaveInnerFieldToTheBox() {
        if (box.contentItem !== null)
            box.contentItem.Accessible.ignored = true
    }
    Component.onCompleted: leaveInnerFieldToTheBox()
    onContentItemChanged: leaveInnerFieldToTheBox()
}
