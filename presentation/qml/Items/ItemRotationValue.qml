import QtQuick 2.12
import Tessaly.Theme 1.0
import "../Controls"

Row {
    id: root

    property alias text: caption.text
    property real value: 0

    spacing: 10

    TslText {
        id: caption
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.fontColorHighlighted
    }

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(80, number.implicitWidth + 12)
        height: number.implicitHeight + 12
        color: "transparent"
        border.width: 1
        border.color: Theme.fontColorHighlighted

        TslText {
            id: number
            objectName: "valueText"
            anchors.centerIn: parent
            text: root.value.toFixed(3)
        }
    }
}
