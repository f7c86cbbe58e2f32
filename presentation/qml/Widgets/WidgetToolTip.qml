import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0
import "../Controls"

// A hint beside a control, shown while the pointer rests on it.
T.ToolTip {
    id: tip
    delay: 600
    padding: 6
    x: (parent ? parent.width - implicitWidth : 0) / 2
    y: -implicitHeight - 4
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    contentItem: TslText {
        text: tip.text
        font.pixelSize: Theme.fontSmallSize
    }
    background: Rectangle {
        color: Theme.backgroundColorDialog
        border.width: 1
        border.color: Theme.borderColorEnabled
    }
}
