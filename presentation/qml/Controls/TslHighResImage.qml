import QtQuick 2.12
import QtQuick.Window 2.12

// Raster pictures are decoded at the screen's pixel density. An item with no
// size yet (a page being laid out, a tab not shown) asks for a single pixel:
// asked for nothing, Qt would decode the whole picture.
Image {
    width: 20
    height: 20
    asynchronous: true
    fillMode: Image.PreserveAspectFit
    sourceSize.width: Math.max(width, 1) * Screen.devicePixelRatio
    sourceSize.height: Math.max(height, 1) * Screen.devicePixelRatio
}
