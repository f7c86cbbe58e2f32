import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.Switch {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 6
    spacing: 6
    font.family: "MicrogrammaExtDMed"
    font.pixelSize: Theme.fontSize
    font.letterSpacing: Theme.fontSpacing

    indicator: Rectangle {
        implicitWidth: 48
        implicitHeight: 24
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: Theme.backgroundColorEmpty
        border.width: 2
        border.color: control.enabled ? Theme.lumoraColorEnabled : Theme.lumoraColorDisabled

        Rectangle {
            objectName: "knob"
            width: 16
            height: 16
            radius: width / 2
            y: (parent.height - height) / 2
            x: 4 + control.visualPosition * (parent.width - width - 8)
            color: control.down ? Theme.backgroundColorHighlighted
                 : control.checked ? Theme.backgroundColorEnabled
                 : Theme.lumoraColorEnabled

            Behavior on x {
                enabled: App.animationsEnabled && !control.down
                SmoothedAnimation { velocity: 200 }
            }
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? Theme.fontColorEnabled : Theme.fontColorDisabled
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
