import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.RadioButton {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 6
    spacing: 8
    font.family: "MicrogrammaExtDMed"
    font.pixelSize: Theme.fontTitleSize
    font.letterSpacing: Theme.fontTitleSpacing

    indicator: Rectangle {
        id: ring
        implicitWidth: 24
        implicitHeight: 24
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: width / 2
        border.width: control.visualFocus ? 3 : 2
        border.color: control.enabled ? Theme.borderColorEnabled : Theme.borderColorDisabled
        color: control.down ? border.color : "transparent"

        Rectangle {
            anchors.fill: parent
            anchors.margins: 4
            radius: width / 2
            color: Theme.backgroundColorHighlighted
            visible: control.checked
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
