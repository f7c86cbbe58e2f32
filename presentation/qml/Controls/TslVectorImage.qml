import QtQuick 2.12

// Vector pictures are rasterised at the size they are shown at, so they stay
// sharp at any size.
Image {
    width: 20
    height: 20
    asynchronous: true
    fillMode: Image.PreserveAspectFit
    sourceSize.width: width
    sourceSize.height: height
}
