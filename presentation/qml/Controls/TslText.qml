import QtQuick 2.12
import Tessaly.Theme 1.0

Text {
    font.family: "MicrogrammaExtDMed"
    font.pixelSize: Theme.fontSize
    font.letterSpacing: Theme.fontSpacing
    color: enabled ? Theme.fontColorEnabled : Theme.fontColorDisabled
}
