import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.BusyIndicator {
    id: control

    implicitWidth: 50
    implicitHeight: 50
    padding: 6
    opacity: running ? 1.0 : 0.0

    contentItem: Item {
        id: dots

        readonly property int count: 10
        // 0 to 2 * count - 1: the first half fills the dots one by one, the
        // second empties them again from the first.
        property int step: 0
        readonly property real dotSize: Math.min(control.width, control.height) / 5
        readonly property real radius: (Math.min(width, height) - dotSize) / 2

        function isFilled(index) {
            return step <= count ? index < step : index >= step - count
        }

        Timer {
            objectName: "dotTimer"
            interval: App.animationsEnabled ? 100 : 500
            repeat: true
            running: control.visible && control.running
            onTriggered: dots.step = (dots.step + 1) % (2 * dots.count)
        }

        Repeater {
            model: dots.count

            Rectangle {
                readonly property real angle: 2 * Math.PI * index / dots.count - Math.PI / 2
                objectName: "dot" + index
                width: dots.dotSize
                height: dots.dotSize
                radius: width / 2
                x: dots.width / 2 + dots.radius * Math.cos(angle) - width / 2
                y: dots.height / 2 + dots.radius * Math.sin(angle) - height / 2
                border.width: 1
                border.color: Theme.lumoraColorEnabled
                color: dots.isFilled(index) ? Theme.lumoraColorEnabled : Theme.backgroundColorEmpty
            }
        }
    }
}
