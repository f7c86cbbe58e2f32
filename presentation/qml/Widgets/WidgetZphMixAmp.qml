import QtQuick 2.12
import QtQuick.Layouts 1.12
import Qt.labs.platform 1.1 as Platform
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"
import "../Items"
import "../Dialogs"

// "ZEPHYRA MIX AMP": sidetone, game/chat mix and the equalizer. Every control
// writes when it is let go, not while it moves.
Item {
    id: root

    property QtObject uiModel: null
    readonly property QtObject settingsMediator: uiModel ? uiModel.settingsMediator : null
    readonly property QtObject eqBandsModel: settingsMediator ? settingsMediator.eqBandsModel : null
    readonly property bool onHardware: uiModel !== null && uiModel.category === UIModel.Hardware

    enabled: onHardware

    function showError(text) {
        errorDialog.text = text
        DlgQueue.pushBack(errorDialog)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        WidgetLeft {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 80

            ColumnLayout {
                anchors {
                    fill: parent
                    margins: 20
                    leftMargin: 30
                    rightMargin: 30
                }
                spacing: 20

                ItemTslSwitch {
                    id: sidetoneSwitch
                    objectName: "zphSidetoneSwitch"
                    Layout.fillWidth: true
                    text: qsTr("Sidetone")
                }

                WriteBack {
                    control: sidetoneSwitch
                    source: root.settingsMediator ? root.settingsMediator.sidetone : false
                    onEdited: {
                        if (root.settingsMediator)
                            root.settingsMediator.sidetone = value
                    }
                }

                ItemHorizontalSlider {
                    id: sidetoneLevelSlider
                    objectName: "zphSidetoneLevelSlider"
                    readonly property int maximum: root.settingsMediator ? root.settingsMediator.maxSidetoneLevel : 0
                    Layout.fillWidth: true
                    name: qsTr("Sidetone Level")
                    from: 0
                    to: maximum
                    textValue: (maximum > 0 ? Math.round(value * 100 / maximum) : 0) + "%"
                }

                WriteBack {
                    control: sidetoneLevelSlider
                    writeOnRelease: true
                    source: root.settingsMediator ? root.settingsMediator.sidetoneLevel : 0
                    onEdited: {
                        if (root.settingsMediator)
                            root.settingsMediator.sidetoneLevel = value
                    }
                }

                ItemLmrGameVoiceMix {
                    id: gameChatDial
                    objectName: "zphGameChatMix"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 220
                    Layout.preferredHeight: 220
                    from: 0
                    to: 20
                    stepSize: 1
                    name: qsTr("mix")
                    fromName: qsTr("Game")
                    toName: qsTr("Chat")
                }

                WriteBack {
                    control: gameChatDial
                    writeOnRelease: true
                    source: root.settingsMediator ? root.settingsMediator.gameChatMix : 0
                    onEdited: {
                        if (root.settingsMediator)
                            root.settingsMediator.gameChatMix = value
                    }
                }

                Item {
                    Layout.fillHeight: true
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 180

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 20
                spacing: 20

                // Until a headset tells its bands, a picture stands in for them.
                TslHighResImage {
                    objectName: "zphEqPlaceholder"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: eqList.count === 0
                    source: "qrc:/images/zephyra/EQplaceholder.png"
                }

                ListView {
                    id: eqList
                    objectName: "zphEqBands"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: count > 0
                    orientation: ListView.Horizontal
                    interactive: false
                    model: root.eqBandsModel
                    spacing: count > 1 ? Math.max(0, (width - count * 50) / (count - 1)) : 0

                    delegate: ItemLmrEqBandSlider {
                        id: band
                        objectName: "zphEqBand" + index
                        width: 50
                        height: ListView.view.height
                        frequency: model.freqRole

                        WriteBack {
                            control: band
                            writeOnRelease: true
                            source: model.gainRole
                            onEdited: model.gainRole = value
                        }
                    }
                }

                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    visible: eqList.count > 0
                    spacing: 70

                    LmrTextButton {
                        objectName: "zphEqSave"
                        text: qsTr("Save")
                        onClicked: saveDialog.open()
                    }
                    LmrTextButton {
                        objectName: "zphEqLoad"
                        text: qsTr("Load")
                        onClicked: loadDialog.open()
                    }
                    LmrTextButton {
                        objectName: "zphEqReset"
                        text: qsTr("Reset")
                        onClicked: {
                            if (root.eqBandsModel)
                                root.eqBandsModel.resetEq()
                        }
                    }
                }

                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 6

                    Repeater {
                        model: [{ label: qsTr("Tessaly"), preset: 1 }, { label: qsTr("Treble Boost"), preset: 2 },
                                { label: qsTr("Bass Boost"), preset: 3 }, { label: qsTr("Immersive"), preset: 4 },
                                { label: qsTr("Competition"), preset: 5 }, { label: qsTr("Footsteps"), preset: 6 }]
                        delegate: presetButton
                    }
                }

                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 10

                    Repeater {
                        model: [7, 8, 9, 10].map(function(preset) { return { label: qsTr("Preset ") + (preset - 6), preset: preset } })
                        delegate: presetButton
                    }
                }
            }
        }
    }

    // The six factory presets are 1 to 6, the four user presets 7 to 10.
    Component {
        id: presetButton

        LmrTextButton {
            id: button
            readonly property int preset: modelData.preset
            objectName: "zphPreset" + preset
            text: modelData.label
            checkable: true

            WriteBack {
                control: button
                source: root.settingsMediator !== null && root.settingsMediator.currentEqIndex === button.preset
                onEdited: {
                    if (root.settingsMediator)
                        root.settingsMediator.currentEqIndex = button.preset
                }
            }
        }
    }

    Platform.FileDialog {
        id: saveDialog
        objectName: "zphEqSaveDialog"
        title: qsTr("Save as")
        fileMode: Platform.FileDialog.SaveFile
        nameFilters: [qsTr("Zephyra eq files (*.lmreq)")]
        onAccepted: {
            if (!root.settingsMediator || !root.settingsMediator.saveEqToFile(file))
                root.showError(qsTr("Error saving the file."))
        }
    }

    Platform.FileDialog {
        id: loadDialog
        objectName: "zphEqLoadDialog"
        title: qsTr("Please choose a file")
        fileMode: Platform.FileDialog.OpenFile
        nameFilters: [qsTr("Zephyra eq files (*.lmreq)")]
        onAccepted: {
            if (!root.settingsMediator || !root.settingsMediator.loadEqFromFile(file))
                root.showError(qsTr("Failed loading the file."))
        }
    }

    DlgMessageBox {
        id: errorDialog
        objectName: "zphMixAmpError"
        title: qsTr("Error")
    }
}
