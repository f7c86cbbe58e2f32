import QtQuick 2.12
import "../Controls"

// One entry of a status bar: a picture over its text.
Column {
    id: root

    property alias imageSource: picture.source
    property alias imageWidth: picture.width
    property alias imageHeight: picture.height
    property alias text: label.text

    spacing: 6

    TslVectorImage {
        id: picture
        anchors.horizontalCenter: parent.horizontalCenter
    }

    TslStatusText {
        id: label
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
