import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    flat: true
    font.family: "MicrogrammaExtDMed"
    font.pixelSize: Theme.fontTitleSize
    font.letterSpacing: Theme.fontTitleSpacing

    contentItem: Text {
        text: control.text
        font: control.font
        color: !control.enabled ? Theme.fontColorDisabled
             : control.down || control.checked ? Theme.fontColorButtonHighlighted
             : Theme.fontColorButton
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
