import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"

// Reinstalls the Zephyra drivers where the platform can: a warning, then the
// uninstall, then its outcome. It cannot be closed while drivers are removed.
DlgFrame {
    id: dlg

    readonly property QtObject fwMediator: App.uiModel && App.uiModel.type === UIModel.Zephyra ? App.uiModel.fwMediator : null
    readonly property int drStatus: fwMediator ? fwMediator.drStatus : UIZphFwMediator.DrNotStarted
    readonly property bool uninstalling: drStatus === UIZphFwMediator.DrUninstalling
    // 1 warning, 2 reinstalling, 3 outcome.
    property int step: 1
    property string outcome

    title: step === 1 ? qsTr("Warning") : qsTr("Reinstall Zephyra drivers")
    attentionIcon: step === 1
    closeIcon: true
    closable: !uninstalling

    onVisibleChanged: step = 1
    onKeyEscape: close()
    onKeyReturn: {
        if (step === 1)
            proceed()
        else if (step === 3)
            close()
    }

    onDrStatusChanged: {
        switch (drStatus) {
        case UIZphFwMediator.DrSuccess:
            outcome = qsTr("Please connect your Zephyra\nto complete driver reinstallation.")
            break
        case UIZphFwMediator.DrDeviceConnected:
            outcome = qsTr("Please disconnect your Zephyra\nand try again.")
            break
        case UIZphFwMediator.DrAccessDenied:
            outcome = qsTr("%1 needs to be opened\nin Administrator mode.\nDriver reinstall process terminated,\nplease try again in Administrator mode.").arg(App.applicationName)
            break
        case UIZphFwMediator.DrFailed:
            outcome = qsTr("Failed uninstalling Zephyra drivers.\nPlease try again later.")
            break
        default:
            return
        }
        step = 3
    }

    // Only with every Zephyra unplugged.
    function proceed() {
        if (!fwMediator || fwMediator.isAnyZephyraConnected())
            return
        fwMediator.uninstallDrivers()
        step = 2
    }

    TslText {
        objectName: "driversText"
        Layout.alignment: Qt.AlignHCenter
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontTitleSize
        font.letterSpacing: Theme.fontTitleSpacing
        text: dlg.step === 1 ? qsTr("Do not reinstall drivers unless you are facing\naudio playback issues with Zephyra on this PC.\nPlease disconnect your Zephyra to proceed.")
            : dlg.step === 2 ? qsTr("Reinstalling...")
            : dlg.outcome
    }

    TslBusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: dlg.step === 2
        running: dlg.uninstalling
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 20
        visible: dlg.step !== 2

        TslButtonDialog {
            objectName: "driversProceed"
            visible: dlg.step === 1
            text: qsTr("Proceed")
            onClicked: dlg.proceed()
        }
        TslButtonDialog {
            objectName: "driversCancel"
            visible: dlg.step === 1
            text: qsTr("Cancel")
            onClicked: dlg.close()
        }
        TslButtonDialog {
            objectName: "driversOk"
            visible: dlg.step === 3
            text: qsTr("OK")
            onClicked: dlg.close()
        }
    }
}
