// One of the program's line icons (assets/icons), white by default or in the accent blue.
import QtQuick
import ZelkSuite

Image {
    property string name
    property bool accent: false
    property int size: Theme.iconSize

    source: name === "" ? "" : "qrc:/ZelkSuite/assets/icons/" + name + (accent ? "_accent" : "") + ".svg"
    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
}
