import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.TabButton {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    opacity: enabled ? 1.0 : 0.5
    font.family: "MicrogrammaExtDMed"
    font.pixelSize: Theme.fontTitleSize
    font.letterSpacing: Theme.fontTitleSpacing

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.down || control.checked ? Theme.fontColorButtonHighlighted : Theme.fontColorButton
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
