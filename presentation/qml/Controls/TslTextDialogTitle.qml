import QtQuick 2.12
import Tessaly.Theme 1.0

TslText {
    font.pixelSize: Theme.fontTitleSize
    font.letterSpacing: Theme.fontTitleSpacing
    font.bold: true
}
