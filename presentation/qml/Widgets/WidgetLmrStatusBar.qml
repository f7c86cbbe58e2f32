import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"
import "../Items"

// The Lumora's status bar: battery, microphone and connection; no buttons.
Item {
    id: root

    property QtObject uiModel
    readonly property QtObject statusMediator: uiModel.statusMediator
    readonly property bool hardware: uiModel.category === UIModel.Hardware

    implicitWidth: 100

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.8
    }

    Rectangle {
        width: 1
        height: parent.height
        color: Theme.borderColorEnabled
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 20
        spacing: 48

        ItemStatus {
            objectName: "batteryStatus"
            Layout.alignment: Qt.AlignHCenter
            imageSource: "qrc:/images/status/battery.svg"
            imageWidth: 25
            imageHeight: 25
            text: root.statusMediator.batteryPercentage + "%"
        }

        ItemStatus {
            objectName: "micStatus"
            Layout.alignment: Qt.AlignHCenter
            imageSource: "qrc:/images/status/microphone.svg"
            imageWidth: 58
            imageHeight: 16
            text: root.statusMediator.micMute ? qsTr("MUTE") : root.statusMediator.micLevel + "%"
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8

            ItemStatus {
                objectName: "connectionStatus"
                Layout.alignment: Qt.AlignHCenter
                imageSource: "qrc:/images/status/wire.svg"
                imageWidth: 25
                imageHeight: 55
                text: root.hardware ? qsTr("CONNECTED") : qsTr("NOT\nCONNECTED")
            }

            TslVectorImage {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 30
                Layout.preferredHeight: 27
                source: "qrc:/images/status/attention.svg"
                opacity: root.hardware ? 0 : 1
            }
        }
    }
}
