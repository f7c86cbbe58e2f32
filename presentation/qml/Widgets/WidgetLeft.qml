import QtQuick 2.12
import Tessaly.Theme 1.0

// The translucent left panel of every content page.
Item {
    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.2
    }
    Rectangle {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: 1
        color: Theme.backgroundColorEnabled
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.backgroundColorEnabled
    }
}
