// The content of a section whose screen is not built yet: an empty page.
import QtQuick

Rectangle {
    property string section
    property bool isProMode: false
    color: "#1E1E1E"
}
