import QtQuick 2.12
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"
import "../Items"

// The Orvix status bar: the 3-D mode, centring and sound-mode buttons over
// power, battery, microphone and connection.
Item {
    id: root
    objectName: "orvixStatusBar"
    implicitWidth: 100

    property QtObject uiModel
    readonly property QtObject statusMediator: uiModel.statusMediator
    readonly property bool onHardware: uiModel.category === UIModel.Hardware

    function status3dText(status) {
        switch (status) {
        case UIStatusMediator.Off: return qsTr("OFF")
        case UIStatusMediator.Manual: return qsTr("MANUAL")
        case UIStatusMediator.Auto: return qsTr("AUTO")
        case UIStatusMediator.On: return qsTr("ON")
        }
        return ""
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.8
    }
    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: Theme.borderColorEnabled
    }

    Column {
        id: buttons
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 16
        enabled: root.onHardware

        ItemStatusButton {
            id: mode3d
            objectName: "mode3dButton"
            anchors.horizontalCenter: parent.horizontalCenter
            imageSource: down || hovered ? "qrc:/images/status/buttons/3d_down.svg" : "qrc:/images/status/buttons/3d.svg"
            imageWidth: 66
            imageHeight: 21
            text: root.status3dText(root.statusMediator.status3D)
            onClicked: root.statusMediator.switch3dMode()
        }
        Rectangle {
            width: root.width - 16
            height: 1
            color: Theme.borderColorEnabled
            opacity: Math.max(calibrate.opacity, soundMode.opacity)
        }
        // Transparent without head tracking, yet it still takes clicks.
        ItemStatusButton {
            id: calibrate
            objectName: "calibrateButton"
            anchors.horizontalCenter: parent.horizontalCenter
            opacity: root.statusMediator.hasHeadtracking ? 1 : 0
            imageSource: down || hovered ? "qrc:/images/status/buttons/center_down.svg" : "qrc:/images/status/buttons/center.svg"
            imageWidth: 80
            imageHeight: 21
            text: qsTr("CALIBRATE")
            onClicked: root.statusMediator.centralize()
        }
        Rectangle {
            width: root.width - 16
            height: 1
            color: Theme.borderColorEnabled
            opacity: soundMode.opacity
        }
        ItemStatusButton {
            id: soundMode
            objectName: "soundModeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            opacity: root.statusMediator.soundModeAvailable ? 1 : 0
            imageSource: down || hovered ? "qrc:/images/status/buttons/mode_down.svg" : "qrc:/images/status/buttons/mode.svg"
            imageWidth: 80
            imageHeight: 21
            text: root.statusMediator.soundMode
            onClicked: root.statusMediator.switchSoundMode()
        }
    }

    Column {
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 20
        anchors.bottomMargin: 20
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 48

        ItemStatus {
            objectName: "powerStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            imageSource: "qrc:/images/status/power.svg"
            imageWidth: 25
            imageHeight: 25
            text: root.onHardware ? qsTr("ON") : qsTr("OFF")
        }
        ItemStatus {
            objectName: "batteryStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            imageSource: "qrc:/images/status/battery.svg"
            imageWidth: 25
            imageHeight: 25
            text: root.statusMediator.batteryPercentage + "%"
        }
        ItemStatus {
            objectName: "microphoneStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            imageSource: "qrc:/images/status/microphone.svg"
            imageWidth: 58
            imageHeight: 16
            text: root.statusMediator.micMute ? qsTr("MUTE") : root.statusMediator.micLevel + "%"
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            ItemStatus {
                objectName: "connectionStatus"
                anchors.horizontalCenter: parent.horizontalCenter
                imageSource: "qrc:/images/status/wire.svg"
                imageWidth: 25
                imageHeight: 55
                text: root.onHardware ? qsTr("CONNECTED") + "\n" : qsTr("NOT\nCONNECTED")
            }
            TslVectorImage {
                objectName: "attentionIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/images/status/attention.svg"
                width: 30
                height: 27
                opacity: root.onHardware ? 0 : 1
            }
        }
    }
}
