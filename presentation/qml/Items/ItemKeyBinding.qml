import QtQuick 2.12
import Tessaly.Theme 1.0
import "../Controls"

// One head-gesture binding: caption, threshold and the keys it sends.
Row {
    id: root

    property bool highlighted: false
    property alias text: caption.text
    property string button
    property alias value: threshold.value
    property alias from: threshold.from
    property alias to: threshold.to
    property alias selectSign: threshold.selectSign
    // Names the captured keys; the current Orvix model's unless given.
    property QtObject gesturesModel: App.uiModel && App.uiModel.headMediator
                                     ? App.uiModel.headMediator.gesturesModel : null
    // Lets a table line its bindings up under common headings.
    property real captionWidth: Math.max(caption.implicitWidth, 60)

    signal valueModified()
    signal keysBinded(var scanCodes, string buttonLabel, bool pressAndHold)

    spacing: 6

    TslText {
        id: caption
        anchors.verticalCenter: parent.verticalCenter
        width: root.captionWidth
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.fontSmallSize
    }

    TslSpinBox {
        id: threshold
        width: 50
        onValueModified: root.valueModified()
    }

    Rectangle {
        id: keyField
        objectName: "keyField"

        // X key codes are the kernel's, which for the keys that can be named
        // are the PC set 1 scan codes plus 8.
        readonly property int nativeCodeOffset: Qt.platform.pluginName === "xcb" ? 8 : 0
        // The keys of the binding being recorded, in the order pressed.
        property var scanCodes: []
        property var names: []
        // Keys down, by physical key: a shifted key is released as another
        // key when Shift goes up first.
        property var held: []
        property bool recording: false
        property string lastKey: ""

        width: 120
        height: threshold.height
        activeFocusOnTab: true
        color: activeFocus ? Theme.backgroundColorTranslucentFocused : Theme.backgroundColorTranslucent
        border.width: 1
        border.color: !root.enabled ? Theme.borderColorDisabled
                    : activeFocus || root.highlighted ? Theme.borderColorHighlighted
                    : Theme.borderColorEnabled

        function scanCode(event) {
            return Math.max(event.nativeScanCode - nativeCodeOffset, 0)
        }

        function physicalKey(event) {
            return event.nativeScanCode !== 0 ? "code " + event.nativeScanCode : "key " + event.key
        }

        function keyName(event) {
            switch (event.key) {
            case Qt.Key_Shift: return "Shift"
            case Qt.Key_Control: return "Ctrl"
            case Qt.Key_Alt: return "Alt"
            }
            var name = root.gesturesModel ? root.gesturesModel.textFromKey(event.key, scanCode(event)) : ""
            if (name !== "" && (event.modifiers & Qt.KeypadModifier))
                name = "Num " + name
            return name
        }

        function finish(pressAndHold) {
            holdTimer.stop()
            recording = false
            root.keysBinded(scanCodes, names.join("+"), pressAndHold)
        }

        function clear() {
            scanCodes = []
            names = []
            finish(false)
        }

        Keys.onPressed: {
            event.accepted = true
            if (event.isAutoRepeat)
                return
            if (held.length === 0) {
                scanCodes = []
                names = []
                recording = true
            }
            held = held.concat([physicalKey(event)])
            if (!recording)
                return
            var name = keyName(event)
            if (name === "" || names.length >= 2) {
                clear()
                return
            }
            scanCodes = scanCodes.concat([scanCode(event)])
            names = names.concat([name])
            lastKey = physicalKey(event)
            holdTimer.restart()
        }

        Keys.onReleased: {
            event.accepted = true
            if (event.isAutoRepeat)
                return
            var released = physicalKey(event)
            held = held.filter(function(key) { return key !== released })
            if (recording && released === lastKey)
                finish(false)
        }

        onActiveFocusChanged: {
            held = []
            recording = false
            holdTimer.stop()
        }

        Timer {
            id: holdTimer
            interval: 500
            onTriggered: if (keyField.recording) keyField.finish(true)
        }

        MouseArea {
            anchors.fill: parent
            onClicked: keyField.forceActiveFocus()
        }

        TslText {
            anchors.fill: parent
            anchors.margins: 6
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: keyField.recording ? keyField.names.join("+") : root.button
        }
    }
}
