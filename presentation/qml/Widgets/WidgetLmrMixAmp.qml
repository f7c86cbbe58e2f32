import QtQuick 2.12
import QtQuick.Layouts 1.12
import Qt.labs.platform 1.1 as Labs
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"
import "../Items"
import "../Dialogs"

// The Lumora's mixes, sidetone, mic level and equalizer. Every control shows
// the mediator's value and writes on every move (WriteBack).
Item {
    id: root

    property QtObject uiModel
    readonly property QtObject mixAmpMediator: uiModel.mixAmpMediator
    readonly property bool hardware: uiModel.category === UIModel.Hardware
    readonly property QtObject eqBandsModel: mixAmpMediator.eqBandsModel

    enabled: hardware

    RowLayout {
        anchors.fill: parent
        spacing: 0

        WidgetLeft {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 80

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 20
                anchors.leftMargin: 30
                anchors.rightMargin: 30
                spacing: 20

                ItemTslSwitch {
                    id: sidetoneSwitch
                    objectName: "sidetoneSwitch"
                    Layout.fillWidth: true
                    text: qsTr("Sidetone")
                }

                WriteBack {
                    control: sidetoneSwitch
                    source: root.mixAmpMediator.sidetone
                    onEdited: root.mixAmpMediator.sidetone = value
                }

                ItemLmrGameVoiceMix {
                    id: gameVoiceDial
                    objectName: "gameVoiceDial"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 220
                    Layout.preferredHeight: 220
                    from: 0
                    to: 100
                    stepSize: 1
                    name: qsTr("xbox mix")
                    fromName: qsTr("Game")
                    toName: qsTr("Voice")
                }

                WriteBack {
                    control: gameVoiceDial
                    source: root.mixAmpMediator.gameVoiceMix
                    onEdited: root.mixAmpMediator.gameVoiceMix = value
                }

                // The headset counts this mix from Bluetooth (0) up to
                // Wireless (16); the dial shows Wireless at its left.
                ItemLmrGameVoiceMix {
                    id: wirelessBtDial
                    objectName: "wirelessBtDial"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 240
                    Layout.preferredHeight: 220
                    from: 16
                    to: 0
                    stepSize: 1
                    name: qsTr("mix")
                    fromName: qsTr("Wireless")
                    toName: qsTr("Bluetooth")
                }

                WriteBack {
                    control: wirelessBtDial
                    source: root.mixAmpMediator.wirelessBtMix
                    onEdited: root.mixAmpMediator.wirelessBtMix = value
                }

                ItemHorizontalSlider {
                    id: micSlider
                    objectName: "micSlider"
                    Layout.fillWidth: true
                    name: qsTr("mic")
                    textValue: Math.round(value) + "%"
                    from: 0
                    to: 100
                }

                WriteBack {
                    control: micSlider
                    source: root.mixAmpMediator.micLevel
                    onEdited: root.mixAmpMediator.micLevel = value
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
                anchors.bottomMargin: 20
                spacing: 20

                ListView {
                    id: eqList
                    objectName: "eqList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 20
                    orientation: ListView.Horizontal
                    interactive: false
                    model: root.eqBandsModel
                    spacing: count > 1 ? (width - count * 50) / (count - 1) : 0

                    delegate: ItemLmrEqBandSlider {
                        id: band
                        width: 50
                        height: eqList.height
                        frequency: model.freqRole

                        WriteBack {
                            control: band
                            source: model.gainRole
                            onEdited: root.eqBandsModel.setGain(index, value)
                        }
                    }
                }

                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 32

                    Repeater {
                        model: 5

                        LmrTextButton {
                            id: presetButton
                            objectName: "preset" + index
                            text: qsTr("Preset ") + (index + 1)
                            checkable: true

                            WriteBack {
                                control: presetButton
                                source: root.eqBandsModel.preset === index
                                onEdited: root.eqBandsModel.preset = index
                            }
                        }
                    }
                }

                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 70

                    LmrTextButton {
                        objectName: "saveButton"
                        text: qsTr("Save")
                        onClicked: saveDialog.open()
                    }
                    LmrTextButton {
                        objectName: "loadButton"
                        text: qsTr("Load")
                        onClicked: loadDialog.open()
                    }
                    LmrTextButton {
                        objectName: "resetButton"
                        text: qsTr("Reset")
                        onClicked: root.eqBandsModel.resetEq()
                    }
                }
            }
        }
    }

    Labs.FileDialog {
        id: saveDialog
        objectName: "eqSaveDialog"
        title: qsTr("Save as")
        fileMode: Labs.FileDialog.SaveFile
        nameFilters: [qsTr("Lumora eq files (*.lmreq)")]
        onAccepted: {
            if (!root.mixAmpMediator.saveEqToFile(file))
                DlgQueue.pushBack(saveErrorBox)
        }
    }

    Labs.FileDialog {
        id: loadDialog
        objectName: "eqLoadDialog"
        title: qsTr("Please choose a file")
        fileMode: Labs.FileDialog.OpenFile
        nameFilters: [qsTr("Lumora eq files (*.lmreq)")]
        onAccepted: {
            if (!root.mixAmpMediator.loadEqFromFile(file))
                DlgQueue.pushBack(loadErrorBox)
        }
    }

    DlgMessageBox {
        id: saveErrorBox
        objectName: "eqSaveErrorBox"
        title: qsTr("Error")
        text: qsTr("Error saving the file.")
    }

    DlgMessageBox {
        id: loadErrorBox
        objectName: "eqLoadErrorBox"
        title: qsTr("Error")
        text: qsTr("Cannot open the file.")
    }
}
