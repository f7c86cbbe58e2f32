import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import "../Controls"

Item {
    id: root

    property alias value: slider.value
    property int frequency
    readonly property alias pressed: slider.pressed

    signal moved()

    // "125Hz", "1kHz", "1.5kHz"; divided rather than multiplied by 0.001,
    // which would show 7000 as 7.000000000000001kHz.
    function frequencyText(hertz) {
        if (hertz < 1000)
            return hertz + "Hz"
        return Math.round(hertz / 10) / 100 + "kHz"
    }

    implicitWidth: Math.max(gain.implicitWidth, slider.implicitWidth, band.implicitWidth)
    implicitHeight: gain.implicitHeight + slider.implicitHeight + band.implicitHeight

    LmrText {
        id: gain
        objectName: "gainText"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        text: Math.round(slider.value) + "dB"
    }

    LmrSlider {
        id: slider
        objectName: "bandSlider"
        anchors.top: gain.bottom
        anchors.bottom: band.top
        anchors.horizontalCenter: parent.horizontalCenter
        orientation: Qt.Vertical
        from: -12
        to: 12
        stepSize: 1
        snapMode: T.Slider.SnapAlways
        onMoved: root.moved()
    }

    LmrText {
        id: band
        objectName: "frequencyText"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.frequencyText(root.frequency)
    }
}
