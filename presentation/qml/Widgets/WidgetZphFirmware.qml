import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"
import "../Items"
import "../Dialogs"
import "../Utils.js" as Utils

// "SETTINGS": headset and dongle firmware with update and rollback, power-off,
// voice prompts, reset, limiter and dongle pairing; at the right the
// headset/dongle mismatch note.
Item {
    id: root

    property QtObject uiModel: null
    readonly property QtObject fwMediator: uiModel ? uiModel.fwMediator : null
    readonly property QtObject settingsMediator: uiModel ? uiModel.settingsMediator : null
    readonly property QtObject statusMediator: uiModel ? uiModel.statusMediator : null
    readonly property bool onHardware: uiModel !== null && uiModel.category === UIModel.Hardware
    readonly property bool dongle: fwMediator !== null && fwMediator.isDongle
    readonly property bool fwOnly: fwMediator !== null && fwMediator.isFwOnly
    readonly property bool headsetUpToDate: onHardware && fwMediator !== null && fwMediator.fwVer === fwMediator.availableFw
    readonly property bool updateOffered: onHardware && fwMediator !== null && fwMediator.hasFwUpdate

    // Set by the main page: 0 equal, below 0 the headset is older, above 0
    // the dongle.
    property int compareFwVersions: 0
    readonly property bool fwUpdateProcess: updateDialog.visible

    signal minimizeClicked()
    signal alertRequested()

    // Hidden clicks on the version lines: two plain ones force the update
    // offer, four with Control held offer older firmware.
    property int plainClicks: 0
    property int controlClicks: 0

    readonly property var shutdownTexts: [qsTr("5 minutes"), qsTr("10 minutes"), qsTr("15 minutes"), qsTr("30 minutes"),
        qsTr("45 minutes"), qsTr("1 hour"), qsTr("1.5 hours"), qsTr("2 hours"), qsTr("4 hours"), qsTr("6 hours"),
        qsTr("Never")]

    // What the last started update was, for its closing text.
    property bool updatingDongle: false
    property bool headsetWasUpToDate: false

    readonly property string headsetOlderText: qsTr("The firmware of your Zephyra headphones doesn't match with the Dongle firmware.")
    readonly property string plugInText: qsTr("Please plug in your headphones via USB cable and update the firmware.")
    readonly property string dongleOlderText: qsTr("The firmware of your Dongle doesn't match with the headset firmware.\nPlease update the Dongle firmware.")

    function showError(text) {
        errorDialog.text = text
        DlgQueue.pushBack(errorDialog)
    }

    function versionClicked(modifiers) {
        clickTimer.restart()
        if (modifiers & Qt.ControlModifier) {
            plainClicks = 0
            if (++controlClicks < 4)
                return
            controlClicks = 0
            var versions = fwMediator ? fwMediator.getRollbackFwVersions() : []
            if (versions.length > 0) {
                rollbackDialog.variants = versions
                rollbackDialog.setSelected(-1)
                DlgQueue.pushBack(rollbackDialog)
            }
        } else {
            controlClicks = 0
            if (++plainClicks < 2)
                return
            plainClicks = 0
            if (fwMediator)
                fwMediator.forceAllowUpdate()
        }
    }

    function requestUpdate() {
        if (statusMediator && Utils.zephyraUpdateNeedsCharge(dongle, statusMediator.batteryPercentage)) {
            showError(qsTr("Charge your Zephyra to %1% or higher\nbefore the FW updating.").arg(Utils.zephyraUpdateBattery))
            return
        }
        updateWarning.text = qsTr("Please do not unplug the %1 during the update process.")
            .arg(dongle ? qsTr("dongle") : qsTr("headset"))
        DlgQueue.pushBack(updateWarning)
    }

    function startUpdate() {
        if (!onHardware) {
            showError(qsTr("Device isn't connected"))
            return
        }
        updatingDongle = dongle
        headsetWasUpToDate = fwMediator.fwVer === fwMediator.availableFw
        if (fwMediator.installFw() === UIZphFwMediator.Started) {
            updateDialog.closable = false
            updateDialog.updateStatusText()
            DlgQueue.pushBack(updateDialog)
        } else {
            showError(qsTr("Failed to start updating."))
        }
    }

    onOnHardwareChanged: {
        DlgQueue.closeDlg(updateWarning)
        DlgQueue.closeDlg(rollbackDialog)
    }

    Timer {
        id: clickTimer
        interval: 500
        onTriggered: {
            root.plainClicks = 0
            root.controlClicks = 0
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        WidgetLeft {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 80

            ColumnLayout {
                id: panel
                anchors.fill: parent
                anchors.margins: 16
                spacing: 16

                ItemZphFwStatus {
                    id: headsetStatus
                    objectName: "zphHeadsetFw"
                    Layout.fillWidth: true
                    enabled: root.onHardware
                    opacity: enabled ? 1 : 0
                    fwTitle: qsTr("Headset FW:")
                    fwText: root.fwMediator ? root.fwMediator.fwVer : ""
                    placeholderText: root.fwOnly && root.dongle ? qsTr("Connect through USB") : ""
                    isUpToDate: root.headsetUpToDate && !(root.fwOnly && root.dongle)

                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.versionClicked(mouse.modifiers)
                    }
                }

                ItemZphFwStatus {
                    id: dongleStatus
                    objectName: "zphDongleFw"
                    Layout.fillWidth: true
                    enabled: root.dongle
                    opacity: enabled ? 1 : 0
                    fwTitle: qsTr("Dongle FW:")
                    fwText: root.fwMediator ? root.fwMediator.dongleFwVer : ""
                    isUpToDate: root.onHardware && root.dongle && root.fwMediator.dongleFwVer === root.fwMediator.availableFw

                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.versionClicked(mouse.modifiers)
                    }
                }

                LmrTextButton {
                    objectName: "zphUpdateButton"
                    Layout.minimumWidth: 180
                    enabled: root.updateOffered
                    opacity: enabled ? 1 : 0
                    text: (root.fwMediator && root.fwMediator.isRollback ? qsTr("Rollback ") : qsTr("Update "))
                          + (root.dongle ? qsTr("Dongle") : qsTr("Headset"))
                    onClicked: root.requestUpdate()
                }

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: newFirmwareText.implicitHeight

                    LmrText {
                        id: newFirmwareText
                        objectName: "zphNewFirmwareText"
                        width: parent.width
                        opacity: root.updateOffered ? 1 : 0
                        font.pixelSize: Theme.lumoraFontSmallSize
                        color: Theme.fontColorInactive
                        text: qsTr("There is a new firmware\nversion %1\navailable for download.")
                            .arg(root.fwMediator ? root.fwMediator.availableFw : "")
                    }

                    TslBusyIndicator {
                        anchors.centerIn: parent
                        running: root.fwMediator !== null && root.fwMediator.isChecking
                    }
                }

                TslLinkButton {
                    objectName: "zphChangeLog"
                    font.family: "Gotham Book"
                    font.pixelSize: Theme.lumoraFontSmallSize
                    text: qsTr("View Firmware change log")
                    onClicked: App.openSitePage("/pages/zephyra-patch-notes")
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.borderColorEnabled
                }

                // A firmware-only device has none of these; the space stays.
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: settingsColumn.implicitHeight

                    ColumnLayout {
                        id: settingsColumn
                        width: parent.width
                        spacing: 16
                        visible: !root.fwOnly

                        ItemHorizontalSlider {
                            id: shutdownSlider
                            objectName: "zphAutoShutdown"
                            Layout.fillWidth: true
                            name: qsTr("Auto Shutdown")
                            from: UIZphSettingsMediator.Minutes_5
                            to: UIZphSettingsMediator.Never
                            textValue: root.shutdownTexts[Math.max(0, Math.min(root.shutdownTexts.length - 1, Math.round(value)))]
                        }

                        WriteBack {
                            control: shutdownSlider
                            writeOnRelease: true
                            source: root.settingsMediator ? root.settingsMediator.shutdownTime : UIZphSettingsMediator.Never
                            onEdited: {
                                if (root.settingsMediator)
                                    root.settingsMediator.shutdownTime = value
                            }
                        }

                        ItemHorizontalSlider {
                            id: voicePromptSlider
                            objectName: "zphVoicePrompts"
                            Layout.fillWidth: true
                            name: qsTr("Voice Prompts")
                            from: 0
                            to: 15
                            textValue: Utils.zephyraVoicePromptText(Math.round(value))
                        }

                        WriteBack {
                            control: voicePromptSlider
                            writeOnRelease: true
                            source: root.settingsMediator ? root.settingsMediator.vpLevel : 0
                            onEdited: {
                                if (root.settingsMediator)
                                    root.settingsMediator.vpLevel = value
                            }
                        }

                        RowLayout {
                            spacing: 16

                            LmrTextButton {
                                objectName: "zphFactoryReset"
                                enabled: root.onHardware
                                text: qsTr("Factory Reset")
                                onClicked: {
                                    if (root.fwMediator)
                                        root.fwMediator.factoryReset()
                                }
                            }

                            LmrTextButton {
                                objectName: "zphDriverReinstall"
                                visible: root.fwMediator !== null && root.fwMediator.canRemoveDriver
                                enabled: visible
                                text: qsTr("Driver Reinstall")
                                onClicked: DlgQueue.pushBack(driversDialog)
                            }
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.borderColorEnabled
                }

                ItemTslSwitch {
                    id: limiterSwitch
                    objectName: "zphVolumeLimiter"
                    Layout.fillWidth: true
                    visible: !root.fwOnly
                    enabled: root.onHardware
                    text: qsTr("Volume limiter")
                }

                WriteBack {
                    control: limiterSwitch
                    source: root.settingsMediator ? root.settingsMediator.isInEurope : false
                    onEdited: {
                        if (root.settingsMediator)
                            root.settingsMediator.isInEurope = value
                    }
                }

                LmrTextButton {
                    objectName: "zphPairDongle"
                    visible: root.fwOnly && root.dongle
                    enabled: root.onHardware
                    text: qsTr("Pair Dongle")
                    onClicked: DlgQueue.pushBack(pairingDialog)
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

            Rectangle {
                objectName: "zphMismatchShade"
                anchors.fill: parent
                color: Theme.backgroundColorEmpty
                opacity: root.compareFwVersions !== 0 ? 0.8 : 0

                Behavior on opacity {
                    enabled: App.animationsEnabled
                    NumberAnimation { duration: 200 }
                }
            }

            ColumnLayout {
                anchors {
                    left: parent.left
                    right: parent.right
                    verticalCenter: parent.verticalCenter
                    leftMargin: 60
                    rightMargin: 20
                }
                spacing: 20

                TslVectorImage {
                    objectName: "zphMismatchPicture"
                    visible: root.compareFwVersions < 0
                    Layout.preferredWidth: 520
                    Layout.preferredHeight: 219
                    source: "qrc:/images/zephyra/headset_usb.svg"
                }

                LmrText {
                    objectName: "zphMismatchText"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: root.compareFwVersions < 0 ? root.headsetOlderText + " " + root.plugInText
                        : root.compareFwVersions > 0 ? root.dongleOlderText : ""
                }
            }
        }
    }

    DlgMessageBox {
        id: errorDialog
        objectName: "zphFirmwareError"
        title: qsTr("Error")
    }

    DlgMessageBox {
        id: updateWarning
        objectName: "zphUpdateWarning"
        title: qsTr("Warning")
        onPositiveClicked: root.startUpdate()
    }

    DlgSelectOption {
        id: rollbackDialog
        objectName: "zphRollbackDialog"
        title: qsTr("Select Firmware Version")
        text: qsTr("Select the firmware version you want\nto rollback your Zephyra to.")
        onSelected: {
            if (root.fwMediator)
                root.fwMediator.setRollbackFwIndex(index)
        }
    }

    DlgFirmwareUpdate {
        id: updateDialog
        objectName: "zphUpdateDialog"
        readonly property int status: root.fwMediator ? root.fwMediator.status : UIZphFwMediator.NotStarted
        title: status === UIZphFwMediator.Success ? qsTr("Updating Finished") : qsTr("Updating")
        progress: root.fwMediator ? root.fwMediator.progress : 0
        progressBarVisible: status === UIZphFwMediator.Updating || status === UIZphFwMediator.Applying
        onMinimizeClicked: root.minimizeClicked()

        function updateStatusText() {
            var state = Utils.zephyraUpdateState(status, UIZphFwMediator, root.updatingDongle, root.headsetWasUpToDate)
            if (!state)
                return
            text = state.text
            if (state.ended) {
                closable = true
                root.alertRequested()
            }
        }

        onStatusChanged: updateStatusText()
    }

    DlgZphDonglePairing {
        id: pairingDialog
        objectName: "zphPairingDialog"
    }

    DlgZphReinstallDrivers {
        id: driversDialog
        objectName: "zphDriversDialog"
    }
}
