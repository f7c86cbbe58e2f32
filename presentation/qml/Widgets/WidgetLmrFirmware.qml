import QtQuick 2.12
import QtQuick.Layouts 1.12
import Qt.labs.platform 1.1 as Labs
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"
import "../Items"
import "../Dialogs"

// The Lumora's "SETTINGS" tab: firmware version and update, automatic
// shutdown. Five quick clicks on the version pick a local firmware feed.
Item {
    id: root

    property QtObject uiModel
    readonly property QtObject mixAmpMediator: uiModel.mixAmpMediator
    readonly property QtObject firmwareMediator: uiModel.firmwareMediator
    readonly property bool hardware: uiModel.category === UIModel.Hardware
    readonly property bool updateOffered: hardware && firmwareMediator.hasFwUpdate

    // Clicks on the version, each within this time of the one before.
    readonly property int feedClickInterval: 500
    readonly property int feedClickCount: 5
    property int feedClicks: 0

    signal minimizeClicked()
    signal alertRequested()

    readonly property var shutdownTexts: [
        qsTr("5 minutes"), qsTr("10 minutes"), qsTr("15 minutes"), qsTr("30 minutes"), qsTr("45 minutes"),
        qsTr("1 hour"), qsTr("1.5 hours"), qsTr("2 hours"), qsTr("4 hours"), qsTr("6 hours"), qsTr("Never")
    ]

    function versionClicked() {
        feedClicks += 1
        if (feedClicks >= feedClickCount) {
            feedClicks = 0
            feedClickTimer.stop()
            feedDialog.open()
        } else {
            feedClickTimer.restart()
        }
    }

    function startUpdate() {
        if (!hardware) {
            errorBox.text = qsTr("Device isn't connected")
            DlgQueue.pushBack(errorBox)
            return
        }
        if (firmwareMediator.installFw() === UILmrFirmwareMediator.Started) {
            updateDialog.closable = false
            DlgQueue.pushBack(updateDialog)
        } else {
            errorBox.text = qsTr("Failed to start updating.")
            DlgQueue.pushBack(errorBox)
        }
    }

    function showStatus() {
        switch (firmwareMediator.status) {
        case UILmrFirmwareMediator.Starting:
        case UILmrFirmwareMediator.Updating:
            updateDialog.text = qsTr("Update In Progress.")
            break
        case UILmrFirmwareMediator.Success:
            updateDialog.text = qsTr("FW update installed.")
            updateDialog.closable = true
            root.alertRequested()
            break
        case UILmrFirmwareMediator.Failed:
        case UILmrFirmwareMediator.FailedSwitch:
            updateDialog.text = qsTr("Failed during Firmware Update.\nPlease try again after\npower cycling Lumora.")
            updateDialog.closable = true
            root.alertRequested()
            break
        }
    }

    Timer {
        id: feedClickTimer
        interval: root.feedClickInterval
        onTriggered: root.feedClicks = 0
    }

    Connections {
        target: root.firmwareMediator
        function onStatusChanged() { root.showStatus() }
    }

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
                spacing: 20

                LmrText {
                    id: versionText
                    objectName: "fwVersionText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: Theme.lumoraFontLargeSize
                    text: qsTr("Firmware: ") + root.firmwareMediator.fwVer

                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.versionClicked()
                    }
                }

                LmrTextButton {
                    objectName: "updateFwButton"
                    Layout.alignment: Qt.AlignHCenter
                    leftPadding: 16
                    rightPadding: 16
                    text: qsTr("Update firmware")
                    enabled: root.updateOffered
                    opacity: root.updateOffered ? 1 : 0
                    onClicked: DlgQueue.pushBack(updateWarning)
                }

                LmrText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: Theme.lumoraFontSmallSize
                    opacity: root.updateOffered ? 1 : 0
                    text: qsTr("There is a new firmware\nversion %1\navailable for download.").arg(root.firmwareMediator.availableFw)
                }

                Item {
                    Layout.preferredHeight: 60
                }

                ItemHorizontalSlider {
                    id: shutdownSlider
                    objectName: "shutdownSlider"
                    Layout.fillWidth: true
                    enabled: root.hardware
                    name: qsTr("Auto Shutdown")
                    from: UILmrMixAmpMediator.Minutes_5
                    to: UILmrMixAmpMediator.Never
                    textValue: root.shutdownTexts[Math.round(value)] || ""
                }

                WriteBack {
                    control: shutdownSlider
                    source: root.mixAmpMediator.shutdownTime
                    onEdited: root.mixAmpMediator.shutdownTime = value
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
        }
    }

    Labs.FileDialog {
        id: feedDialog
        objectName: "fwFeedDialog"
        title: qsTr("Please choose a file")
        fileMode: Labs.FileDialog.OpenFile
        nameFilters: [qsTr("Lumora FW links (*.xml)")]
        onAccepted: root.firmwareMediator.setFwFile(file)
    }

    DlgMessageBox {
        id: updateWarning
        objectName: "fwUpdateWarning"
        title: qsTr("Warning")
        text: qsTr("Please remove dongle and save presets before performing update.\nPlease connect Lumora directly, do not use USB hubs.")
        onPositiveClicked: root.startUpdate()
    }

    DlgMessageBox {
        id: errorBox
        objectName: "fwErrorBox"
        title: qsTr("Error")
    }

    DlgFirmwareUpdate {
        id: updateDialog
        objectName: "fwUpdateDialog"
        title: root.firmwareMediator.status === UILmrFirmwareMediator.Success ? qsTr("Updating Finished") : qsTr("Updating")
        progressBarVisible: root.firmwareMediator.status === UILmrFirmwareMediator.Updating
        progress: root.firmwareMediator.progress
        onMinimizeClicked: root.minimizeClicked()
    }
}
