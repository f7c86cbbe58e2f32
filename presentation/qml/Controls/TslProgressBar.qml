import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.ProgressBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 4

    contentItem: Item {
        implicitWidth: 192
        implicitHeight: 12

        Rectangle {
            objectName: "bar"
            width: control.position * parent.width
            height: parent.height
            color: Theme.backgroundColorHighlighted
        }
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 20
        color: "transparent"
        border.width: 1
        border.color: Theme.borderColorEnabled
    }
}
