import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.Switch {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitIndicatorWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 0
    font.family: "Gotham Book"
    font.pixelSize: Theme.lumoraFontSmallSize

    indicator: Rectangle {
        implicitWidth: 80
        implicitHeight: 24
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: control.enabled ? Theme.lumoraButtonColorLight : Theme.lumoraColorDisabled

        // The free half names what a click would do.
        Text {
            x: control.checked ? 0 : parent.width / 2
            width: parent.width / 2
            height: parent.height
            text: control.checked ? qsTr("Off") : qsTr("On")
            font: control.font
            color: control.enabled ? Theme.lumoraButtonColorLight : Theme.lumoraColorDisabled
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Rectangle {
            objectName: "knob"
            width: 40
            height: 24
            radius: height / 2
            x: control.visualPosition * (parent.width - width)
            color: control.down ? Theme.lumoraButtonColorLight : Theme.lumoraButtonColorDark
            border.width: 2
            border.color: parent.border.color

            Behavior on x {
                enabled: App.animationsEnabled && !control.down
                SmoothedAnimation { velocity: 200 }
            }
        }
    }
}
