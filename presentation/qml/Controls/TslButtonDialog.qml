import QtQuick 2.12
import Tessaly.Theme 1.0

TslButton {
    implicitWidth: Math.max(120, implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    topPadding: 6
    bottomPadding: 6
    leftPadding: 12
    rightPadding: 12
    restTextColor: Theme.fontColorButtonDialog
}
