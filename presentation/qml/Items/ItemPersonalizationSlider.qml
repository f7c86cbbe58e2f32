import QtQuick 2.12
import Tessaly.Theme 1.0
import "../Controls"

Item {
    id: root

    property alias text: caption.text
    property alias imgSource: picture.source
    property string suffix
    property alias from: slider.from
    property alias to: slider.to
    property alias value: slider.value

    signal moved()

    implicitWidth: Math.max(picture.width + 12 + valueBox.width, slider.implicitWidth, caption.implicitWidth)
    implicitHeight: picture.height + slider.implicitHeight + caption.implicitHeight

    TslHighResImage {
        id: picture
        anchors.left: parent.left
        anchors.top: parent.top
        width: 4 * slider.implicitHeight
        height: width
    }

    Rectangle {
        id: valueBox
        anchors.left: picture.right
        anchors.leftMargin: 12
        anchors.verticalCenter: picture.verticalCenter
        width: Math.max(56, valueText.implicitWidth + 12)
        height: valueText.implicitHeight + 12
        color: slider.pressed ? Theme.backgroundColorTranslucentFocused : Theme.backgroundColorTranslucent
        border.width: 1
        border.color: !root.enabled ? Theme.borderColorDisabled
                    : slider.pressed ? Theme.borderColorHighlighted
                    : Theme.borderColorEnabled

        TslText {
            id: valueText
            objectName: "valueText"
            anchors.centerIn: parent
            text: slider.value.toFixed(1) + root.suffix
        }
    }

    TslSlider {
        id: slider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: picture.bottom
        onMoved: root.moved()
    }

    TslText {
        id: caption
        anchors.left: parent.left
        anchors.top: slider.bottom
        color: enabled ? Theme.fontColorHighlighted : Theme.fontColorDisabled
    }
}
