import QtQuick 2.12
import Tessaly.Theme 1.0

Text {
    font.family: "Gotham Book"
    font.pixelSize: Theme.lumoraFontSize
    color: enabled ? Theme.fontColorEnabled : Theme.fontColorDisabled
}
