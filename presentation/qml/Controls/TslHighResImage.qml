import QtQuick 2.12
import QtQuick.Window 2.12

// Raster pictures are decoded at the screen's pixel density.
Image {
    width: 20
    height: 20
    asynchronous: true
    fillMode: Image.PreserveAspectFit
    sourceSize.width: width * Screen.devicePixelRatio
    sourceSize.height: height * Screen.devicePixelRatio
}
