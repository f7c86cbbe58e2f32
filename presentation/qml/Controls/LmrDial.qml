import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.Dial {
    id: control

    property string text

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, 150)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, 150)

    background: Rectangle {
        readonly property real size: Math.min(control.width, control.height) - handleItem.width
        x: (control.width - width) / 2
        y: (control.height - height) / 2
        width: size
        height: size
        radius: size / 2
        color: "transparent"
        border.width: 3
        border.color: control.enabled ? Theme.lumoraColorEnabled : Theme.lumoraColorDisabled

        Text {
            anchors.centerIn: parent
            text: control.text
            font.family: "Gotham Book"
            font.pixelSize: Theme.lumoraFontLargeSize
            color: control.enabled ? Theme.fontColorEnabled : Theme.fontColorDisabled
        }
    }

    // The knob rides on the circle's line, at the dial's angle (0 at the top,
    // clockwise).
    handle: Rectangle {
        id: handleItem
        readonly property real ring: (Math.min(control.width, control.height) - width) / 2
        readonly property real radians: control.angle * Math.PI / 180
        x: control.width / 2 + ring * Math.sin(radians) - width / 2
        y: control.height / 2 - ring * Math.cos(radians) - height / 2
        implicitWidth: 24
        implicitHeight: 24
        width: 24
        height: 24
        radius: width / 2
        color: Theme.backgroundColorEmpty
        border.width: 3
        border.color: !control.enabled ? Theme.lumoraColorDisabled
                    : control.pressed ? Theme.backgroundColorEnabled
                    : Theme.lumoraColorEnabled
    }
}
