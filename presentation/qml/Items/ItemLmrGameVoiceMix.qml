import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0
import "../Controls"

Item {
    id: root

    property alias value: dial.value
    property alias from: dial.from
    property alias to: dial.to
    property alias stepSize: dial.stepSize
    property alias name: dial.text
    property alias fromName: fromText.text
    property alias toName: toText.text
    readonly property alias pressed: dial.pressed

    signal moved()

    implicitWidth: 220
    implicitHeight: 220

    Canvas {
        id: arc
        anchors.fill: parent

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2
            ctx.setLineDash([1, 1])
            ctx.strokeStyle = root.enabled ? Theme.lumoraColorEnabled : Theme.lumoraColorDisabled
            var radius = Math.min(width, height) / 2 - 8
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, radius, -11 / 9 * Math.PI, 2 / 9 * Math.PI, false)
            ctx.stroke()
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onEnabledChanged: requestPaint()
    }

    LmrDial {
        id: dial
        anchors.fill: parent
        anchors.margins: 16
        snapMode: T.Dial.SnapAlways
        onMoved: root.moved()
    }

    LmrText {
        id: fromText
        x: 0
        y: root.height * 0.85 - height / 2
        font.pixelSize: Theme.lumoraFontSmallSize
    }

    LmrText {
        id: toText
        x: root.width - width
        y: root.height * 0.85 - height / 2
        font.pixelSize: Theme.lumoraFontSmallSize
    }
}
