import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.Button {
    id: control

    readonly property bool inverted: enabled && (down || checked)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    font.family: "Gotham Book"
    font.pixelSize: Theme.lumoraFontSize

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.inverted ? Theme.lumoraButtonColorDark : Theme.lumoraButtonColorLight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 24
        radius: height / 2
        color: control.inverted ? Theme.lumoraButtonColorLight : Theme.lumoraButtonColorDark
        border.width: 2
        border.color: control.enabled ? Theme.lumoraButtonColorLight : Theme.lumoraButtonColorDark
    }
}
