import QtQuick 2.12
import Tessaly.Theme 1.0
import "../Controls"

// One button of a status bar: an icon button over its text.
Column {
    id: root

    property alias imageSource: button.source
    property alias imageWidth: button.width
    property alias imageHeight: button.height
    property alias text: label.text
    property alias down: button.down
    readonly property alias hovered: button.hovered

    signal clicked()

    spacing: 6

    TslIconButton {
        id: button
        anchors.horizontalCenter: parent.horizontalCenter
        hoverEnabled: true
        onClicked: root.clicked()
    }

    TslStatusText {
        id: label
        anchors.horizontalCenter: parent.horizontalCenter
        font.pixelSize: Theme.fontSmallSize
    }
}
