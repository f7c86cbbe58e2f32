import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"

// The equalizer profiles of the headset and the orientation link.
Item {
    id: root
    objectName: "soundProfilesPage"

    property QtObject uiModel
    readonly property QtObject personalizationMediator: uiModel.personalizationMediator
    readonly property QtObject headMediator: uiModel.headMediator
    readonly property bool onHardware: uiModel.category === UIModel.Hardware
    readonly property bool dspReady: onHardware && uiModel.wnxValid

    WidgetLeft {
        id: left
        width: parent.width * 80 / 260
        height: parent.height

        ColumnLayout {
            anchors.fill: parent
            anchors.topMargin: 20
            anchors.bottomMargin: 20
            anchors.leftMargin: 30
            anchors.rightMargin: 30
            spacing: 20

            TslText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("SOUND PROFILES")
                font.pixelSize: 16
                color: Theme.fontColorHighlighted
            }

            ListView {
                id: profiles
                objectName: "profileList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                enabled: root.onHardware
                clip: true
                maximumFlickVelocity: 2000
                model: root.personalizationMediator.eqProfiles
                delegate: TslTextButton {
                    id: profileButton
                    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                    text: modelData
                    checkable: true

                    WriteBack {
                        control: profileButton
                        source: index === root.personalizationMediator.currentEqProfile
                        onEdited: root.personalizationMediator.currentEqProfile = index
                    }
                }
            }
        }
    }

    Item {
        anchors.left: left.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        TslCheckBox {
            id: linkModeBox
            objectName: "linkModeBox"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 20
            text: qsTr("Link Mode")
            enabled: root.dspReady
        }
        WriteBack {
            control: linkModeBox
            source: root.headMediator.oscEnabled
            onEdited: root.headMediator.oscEnabled = value
        }
    }
}
