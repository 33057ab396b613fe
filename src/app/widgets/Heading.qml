// The title of a screen or of a card, which a screen reader offers as a heading. A Text, not a
// Label: Qt Quick Controls' Label tells readers it is plain text whatever role it is given.
import QtQuick
import ZelkSuite

Text {
    color: Theme.text
    font.bold: true
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
