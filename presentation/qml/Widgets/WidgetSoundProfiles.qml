import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import "../Controls"

// The equalizer profiles of the headset and the orientation link.
Item {
    id: root
    objectName: "soundProfilesPage"

    property QtObject personalizationMediator
    property QtObject headMediator
    property bool onHardware: false
    property bool dspReady: false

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
                    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                    text: modelData
                    checkable: true
                    checked: index === root.personalizationMediator.currentEqProfile
                    onClicked: {
                        root.personalizationMediator.currentEqProfile = index
                        checked = Qt.binding(function() { return index === root.personalizationMediator.currentEqProfile })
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
            objectName: "linkModeBox"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 20
            text: qsTr("Link Mode")
            enabled: root.dspReady
            checked: root.headMediator.oscEnabled
            onClicked: {
                root.headMediator.oscEnabled = checked
                checked = Qt.binding(function() { return root.headMediator.oscEnabled })
            }
        }
    }
}
