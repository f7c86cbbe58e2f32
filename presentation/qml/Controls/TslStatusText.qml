import QtQuick 2.12
import Tessaly.Theme 1.0

Text {
    font.family: "MicrogrammaExtDMed"
    font.pixelSize: Theme.fontSize
    font.letterSpacing: Theme.fontSpacing
    color: Theme.fontColorHighlighted
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
