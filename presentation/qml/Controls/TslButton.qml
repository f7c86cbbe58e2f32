import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.Button {
    id: control

    // The colour of the label at rest; derived buttons change it.
    property color restTextColor: Theme.fontColorEnabled

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    font.family: "MicrogrammaExtDMed"
    font.pixelSize: Theme.fontTitleSize
    font.letterSpacing: Theme.fontTitleSpacing

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.down || control.checked ? Theme.fontColorHighlighted : control.restTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        color: control.enabled ? Theme.backgroundColorEnabled : Theme.backgroundColorDisabled
    }
}
