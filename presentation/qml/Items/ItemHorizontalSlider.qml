import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import "../Controls"

Item {
    id: root

    property alias name: nameText.text
    property alias textValue: valueText.text
    property alias from: slider.from
    property alias to: slider.to
    property alias value: slider.value
    property alias font: nameText.font
    readonly property alias pressed: slider.pressed

    signal moved()

    implicitWidth: Math.max(nameText.implicitWidth + valueText.implicitWidth + 12, slider.implicitWidth)
    implicitHeight: Math.max(nameText.implicitHeight, valueText.implicitHeight) + slider.implicitHeight

    LmrText {
        id: nameText
        anchors.left: parent.left
        anchors.top: parent.top
    }

    LmrText {
        id: valueText
        anchors.right: parent.right
        anchors.top: parent.top
        font: nameText.font
    }

    LmrSlider {
        id: slider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        leftPadding: 0
        rightPadding: 0
        stepSize: 1
        snapMode: T.Slider.SnapAlways
        onMoved: root.moved()
    }
}
