// The content of a section whose screen is not built yet: an empty page.
import QtQuick
import ZelkSuite

Rectangle {
    required property HomePageState pageState
    required property string section
    // The encryption section's mode; the other sections have none.
    readonly property bool isProMode: section === "encryption" && pageState.isProMode

    objectName: section + "View"
    color: Theme.background
}
