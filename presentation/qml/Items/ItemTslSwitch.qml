import QtQuick 2.12
import "../Controls"

Item {
    id: root

    property alias text: label.text
    property alias checked: toggle.checked
    property alias font: label.font

    signal toggled()

    implicitWidth: label.implicitWidth + 12 + toggle.implicitWidth
    implicitHeight: Math.max(label.implicitHeight, toggle.implicitHeight)

    LmrText {
        id: label
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
    }

    TslSwitch {
        id: toggle
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        onToggled: root.toggled()
    }
}
