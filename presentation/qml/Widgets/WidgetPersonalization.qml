import QtQuick 2.12
import QtQuick.Layouts 1.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"
import "../Items"
import "../Dialogs"

// The HRTF personalization: the anatomy sliders with apply and restore, and
// the live head with its orientation.
Item {
    id: root
    objectName: "personalizationPage"

    property QtObject uiModel
    readonly property QtObject personalizationMediator: uiModel.personalizationMediator
    readonly property QtObject headMediator: uiModel.headMediator
    readonly property QtObject statusMediator: uiModel.statusMediator
    readonly property bool dspReady: uiModel.category === UIModel.Hardware && uiModel.wnxValid
    // The head mediator's, unless the page is given another.
    property QtObject gesturesModel: headMediator.gesturesModel
    readonly property bool gesturesAvailable: gesturesModel.gesturesAvailable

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

            Row {
                spacing: 10
                TslVectorImage {
                    anchors.verticalCenter: parent.verticalCenter
                    source: "qrc:/images/Rovev_Nx_Logo.svg"
                    width: 50
                    height: 20
                }
                TslText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("HRTF PERSONALIZATION")
                    font.pixelSize: 16
                    color: Theme.fontColorHighlighted
                }
            }

            ItemPersonalizationSlider {
                id: headCircumferenceSlider
                objectName: "headCircumferenceSlider"
                Layout.fillWidth: true
                enabled: root.dspReady
                text: qsTr("HEAD CIRCUMFERENCE")
                imgSource: "qrc:/images/hc.png"
                suffix: qsTr(" IN")
                from: root.personalizationMediator.headCircumferenceRange.from
                to: root.personalizationMediator.headCircumferenceRange.to
            }
            WriteBack {
                control: headCircumferenceSlider
                source: root.personalizationMediator.headCircumference
                onEdited: root.personalizationMediator.headCircumference = value
            }
            ItemPersonalizationSlider {
                id: interAuralArcSlider
                objectName: "interAuralArcSlider"
                Layout.fillWidth: true
                enabled: root.dspReady
                text: qsTr("INTER-AURAL ARC")
                imgSource: "qrc:/images/iaa.png"
                suffix: qsTr(" IN")
                from: root.personalizationMediator.interAuralArcRange.from
                to: root.personalizationMediator.interAuralArcRange.to
            }
            WriteBack {
                control: interAuralArcSlider
                source: root.personalizationMediator.interAuralArc
                onEdited: root.personalizationMediator.interAuralArc = value
            }
            ItemPersonalizationSlider {
                id: roomAmbienceSlider
                objectName: "roomAmbienceSlider"
                Layout.fillWidth: true
                enabled: root.dspReady
                text: qsTr("ROOM AMBIENCE")
                imgSource: "qrc:/images/ra.png"
                from: root.personalizationMediator.roomAmbienceRange.from
                to: root.personalizationMediator.roomAmbienceRange.to
            }
            WriteBack {
                control: roomAmbienceSlider
                source: root.personalizationMediator.roomAmbience
                onEdited: root.personalizationMediator.roomAmbience = value
            }

            Item {
                Layout.fillHeight: true
            }

            Row {
                spacing: 20
                TslButton {
                    id: applyButton
                    objectName: "applyButton"
                    text: qsTr("APPLY")
                    enabled: root.dspReady
                    onClicked: DlgQueue.pushBack(applyDialog)
                    WidgetToolTip {
                        visible: applyButton.hovered
                        text: qsTr("Save anatomy calibration settings to Orvix")
                    }
                }
                TslButton {
                    id: restoreButton
                    objectName: "restoreButton"
                    text: qsTr("RESTORE DEFAULT")
                    enabled: root.dspReady
                    onClicked: root.personalizationMediator.restoreDefault()
                    WidgetToolTip {
                        visible: restoreButton.hovered
                        text: qsTr("Reset anatomy calibration settings to default")
                    }
                }
            }
        }
    }

    ColumnLayout {
        id: right
        anchors.left: left.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 20
        spacing: 10

        TslCheckBox {
            id: disableAnimationBox
            objectName: "disableAnimationBox"
            visible: root.gesturesAvailable
            text: qsTr("DISABLE ANIMATION")
        }
        WriteBack {
            control: disableAnimationBox
            source: !root.headMediator.animationEnabled
            onEdited: root.headMediator.animationEnabled = !value
        }

        Item {
            id: headArea
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                id: headSquare
                anchors.centerIn: parent
                width: Math.min(headArea.width, headArea.height)
                height: width

                Loader {
                    id: headLoader
                    objectName: "headLoader"
                    anchors.fill: parent
                    asynchronous: true
                    active: root.headMediator.animationEnabled
                    sourceComponent: WidgetHeadScene {
                        headPosition: root.headMediator.headPosition
                        dspReady: root.dspReady
                        gesturesAvailable: root.gesturesAvailable
                    }
                }

                TslText {
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.statusMediator.readingBattery
                    text: qsTr("Reading battery level...")
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.borderColorEnabled
        }

        // Head gestures: shown only where gestures are available.
        ColumnLayout {
            visible: root.gesturesAvailable
            opacity: root.statusMediator.hasHeadtracking ? 1 : 0
            spacing: 6

            Row {
                spacing: 10
                TslComboBox {
                    id: profileBox
                    width: 220
                    model: root.gesturesModel.profiles
                }
                WriteBack {
                    control: profileBox
                    source: root.gesturesModel.profileIndex
                    onEdited: root.gesturesModel.profileIndex = value
                }
                TslButton {
                    width: 100
                    text: qsTr("ADD")
                    onClicked: DlgQueue.pushBack(createProfileDialog)
                }
                TslButton {
                    width: 100
                    text: qsTr("DELETE")
                    enabled: root.gesturesModel.profiles.length > 1
                    onClicked: root.gesturesModel.removeProfile(root.gesturesModel.profileIndex)
                }
                TslCheckBox {
                    id: gesturesBox
                    text: qsTr("HEAD GESTURES (Beta)")
                }
                WriteBack {
                    control: gesturesBox
                    source: root.gesturesModel.gesturesEnabled
                    onEdited: root.gesturesModel.gesturesEnabled = value
                }
                TslIconButton {
                    width: 26
                    height: 26
                    source: pressed ? "qrc:/buttons/support_down.svg" : "qrc:/buttons/support.svg"
                    onClicked: App.openSupportPage("/hc/en-us/articles/360028212712")
                }
            }
            TslText {
                Layout.leftMargin: 50
                font.pixelSize: Theme.fontSmallSize
                text: qsTr("NOTE: Press and hold a key when setting a key binding to assign it as a press-and-release\naction. Press-and-release actions will be highlighted with a gold border.")
            }
        }

        Item {
            objectName: "rotationValues"
            Layout.fillWidth: true
            Layout.preferredHeight: pitchValue.implicitHeight
            opacity: root.statusMediator.hasHeadtracking ? 1 : 0

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 130
                ItemRotationValue {
                    id: pitchValue
                    objectName: "pitchValue"
                    width: 150
                    text: qsTr("PITCH")
                    value: root.headMediator.pitch
                }
                ItemRotationValue {
                    objectName: "yawValue"
                    width: 150
                    text: qsTr("YAW")
                    value: root.headMediator.yaw
                }
                ItemRotationValue {
                    objectName: "rollValue"
                    width: 150
                    text: qsTr("ROLL")
                    value: root.headMediator.roll
                }
            }
        }

        // The gesture table: one column per head axis, made only where
        // gestures are available.
        Loader {
            objectName: "gestureTable"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 150
            active: root.gesturesAvailable
            visible: active
            sourceComponent: Row {
                spacing: 6

                Repeater {
                    model: root.gesturesModel

                    Column {
                        id: gestureColumn

                        readonly property int row: index
                        readonly property var roles: model
                        readonly property int captionWidth: 64

                        objectName: "gestureColumn" + row
                        spacing: 3

                        Row {
                            spacing: 6
                            Item {
                                width: gestureColumn.captionWidth
                                height: 1
                            }
                            TslText {
                                width: 50
                                horizontalAlignment: Text.AlignHCenter
                                font.pixelSize: Theme.fontSmallSize
                                color: Theme.fontColorHighlighted
                                text: qsTr("ACTIVATION")
                            }
                            TslText {
                                width: 120
                                horizontalAlignment: Text.AlignHCenter
                                font.pixelSize: Theme.fontSmallSize
                                color: Theme.fontColorHighlighted
                                text: qsTr("KEY")
                            }
                        }

                        Repeater {
                            model: [
                                { kind: "first", type: UIGesturesModel.First },
                                { kind: "second", type: UIGesturesModel.Second },
                                { kind: "twitch", type: UIGesturesModel.Twitch }
                            ]

                            ItemKeyBinding {
                                id: keyBinding
                                readonly property string kind: modelData.kind
                                readonly property int type: modelData.type
                                readonly property bool twitch: type === UIGesturesModel.Twitch

                                function role(name) {
                                    return gestureColumn.roles[kind + name]
                                }

                                objectName: "gestureBinding" + gestureColumn.row + kind
                                gesturesModel: root.gesturesModel
                                captionWidth: gestureColumn.captionWidth
                                enabled: twitch === gestureColumn.roles.isTwitchEnabledRole
                                selectSign: twitch
                                text: role("NameRole")
                                button: role("KeyRole")
                                from: role("RangeRole").from
                                to: role("RangeRole").to
                                highlighted: !role("PressAndHoldRole") && role("KeyRole") !== ""
                                // A key held while binding makes a press-and-release action.
                                onKeysBinded: root.gesturesModel.setBindedButtons(gestureColumn.row, type, scanCodes,
                                                                                  buttonLabel, !pressAndHold)

                                WriteBack {
                                    control: keyBinding
                                    source: keyBinding.role("ThresholdRole")
                                    onEdited: root.gesturesModel.setThreshold(gestureColumn.row, keyBinding.type, value)
                                }
                            }
                        }

                        TslCheckBox {
                            id: twitchModeBox
                            objectName: "twitchModeBox" + gestureColumn.row
                            text: qsTr("TWITCH MODE")
                        }
                        WriteBack {
                            control: twitchModeBox
                            source: gestureColumn.roles.isTwitchEnabledRole
                            onEdited: root.gesturesModel.setTwitchEnabled(gestureColumn.row, value)
                        }
                    }
                }
            }
        }
    }

    DlgYesNo {
        id: applyDialog
        objectName: "applyDialog"
        title: qsTr("Are you sure you want to calibrate Orvix using these values?")
        text: qsTr("Input values should correspond to your actual head measurements. Incorrect\nvalues may cause inaccurate sound perception and warp the space-time\ncontinuum. Values will be stored in your Orvix headset until changed.")
        yesText: qsTr("SAVE")
        noText: qsTr("CANCEL")
        onPositiveClicked: root.personalizationMediator.apply()
    }

    DlgCreateProfile {
        id: createProfileDialog
        onPositiveClicked: {
            root.gesturesModel.addProfile(profileName)
            root.gesturesModel.profileIndex = root.gesturesModel.profiles.length - 1
        }
    }
}
