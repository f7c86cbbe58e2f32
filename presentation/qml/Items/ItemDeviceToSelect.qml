import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0
import "../Controls"

// One entry of the device selector: the model's name in a narrow column
// beside a framed picture of the headset.
T.AbstractButton {
    id: control

    property int type
    property url nameSource
    property url imageSource
    property bool current: false

    implicitWidth: 152
    implicitHeight: 122
    padding: 0
    hoverEnabled: true

    contentItem: Row {
        Rectangle {
            width: 30
            height: control.height
            color: control.current || control.down ? Theme.backgroundColorHighlighted : Theme.backgroundColorEnabled

            // The name pictures are drawn reading upwards, so they fill the
            // narrow column as they are.
            TslVectorImage {
                objectName: "deviceName"
                anchors.fill: parent
                anchors.leftMargin: 3
                anchors.rightMargin: 3
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                source: control.nameSource
            }
        }

        Rectangle {
            width: 122
            height: 122
            color: Theme.backgroundColorEmpty
            border.width: 1
            border.color: control.hovered ? Theme.borderColorHighlighted : Theme.borderColorEnabled

            TslHighResImage {
                x: 1
                y: 1
                width: 120
                height: 120
                source: control.imageSource
            }
        }
    }
}
