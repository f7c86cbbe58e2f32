import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"
import "../Items"

// The Zephyra's status column at the right of every tab.
Item {
    id: root

    // The page's Zephyra model; null while another model is current.
    property QtObject uiModel: null
    readonly property QtObject statusMediator: uiModel ? uiModel.statusMediator : null
    readonly property QtObject fwMediator: uiModel ? uiModel.fwMediator : null
    readonly property bool onHardware: uiModel !== null && uiModel.category === UIModel.Hardware
    readonly property bool fwOnly: fwMediator !== null && fwMediator.isFwOnly
    readonly property bool dongle: fwMediator !== null && fwMediator.isDongle

    implicitWidth: 100

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundColorEmpty
        opacity: 0.8
    }

    Rectangle {
        width: 1
        height: parent.height
        color: Theme.borderColorEnabled
    }

    ColumnLayout {
        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
            leftMargin: 8
            rightMargin: 8
            topMargin: 20
        }
        spacing: 48

        ItemStatus {
            objectName: "zphPowerStatus"
            Layout.alignment: Qt.AlignHCenter
            enabled: !root.fwOnly
            opacity: root.fwOnly ? 0 : 1
            imageSource: "qrc:/images/status/power.svg"
            imageWidth: 25
            imageHeight: 25
            text: root.statusMediator && root.statusMediator.poweredOn ? qsTr("ON") : qsTr("OFF")
        }

        ItemStatus {
            objectName: "zphBatteryStatus"
            Layout.alignment: Qt.AlignHCenter
            enabled: !root.fwOnly
            opacity: root.fwOnly ? 0 : 1
            imageSource: "qrc:/images/status/battery.svg"
            imageWidth: 25
            imageHeight: 25
            text: (root.statusMediator ? root.statusMediator.batteryPercentage : 0) + "%"
        }

        ItemStatus {
            objectName: "zphMicStatus"
            Layout.alignment: Qt.AlignHCenter
            enabled: !root.fwOnly
            opacity: root.fwOnly ? 0 : 1
            imageSource: "qrc:/images/status/microphone.svg"
            imageWidth: 58
            imageHeight: 16
            text: root.statusMediator && root.statusMediator.micMute ? qsTr("MUTE") : qsTr("ON")
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8

            ItemStatus {
                objectName: "zphConnectionStatus"
                Layout.alignment: Qt.AlignHCenter
                imageSource: root.dongle ? "qrc:/images/status/dongle.svg" : "qrc:/images/status/wire.svg"
                imageWidth: 25
                imageHeight: 55
                text: root.onHardware ? qsTr("CONNECTED") : qsTr("NOT\nCONNECTED")
            }

            TslVectorImage {
                Layout.alignment: Qt.AlignHCenter
                width: 30
                height: 27
                Layout.preferredWidth: 30
                Layout.preferredHeight: 27
                opacity: root.onHardware ? 0 : 1
                source: "qrc:/images/status/attention.svg"
            }
        }
    }
}
