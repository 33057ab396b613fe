// One of the program's line icons (assets/icons), white by default or in the accent blue.
import QtQuick

Image {
    property string name
    property bool accent: false
    property int size: 24

    source: name === "" ? "" : "qrc:/ZelkSuite/assets/icons/" + name + (accent ? "_accent" : "") + ".svg"
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
}
