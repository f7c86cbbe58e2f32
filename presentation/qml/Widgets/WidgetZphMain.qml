import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"
import "../Items"
import "../Dialogs"
import "../Utils.js" as Utils

// The Zephyra's main page: mix amp, device information and settings, and the
// warning when the headset and dongle run different firmware.
Item {
    id: root

    signal minimizeClicked()
    signal closeClicked()
    signal alertRequested()

    // The model the window made this page for, kept while the window moves
    // on to another model's page.
    property QtObject uiModel
    readonly property QtObject fwMediator: uiModel ? uiModel.fwMediator : null
    readonly property bool onHardware: uiModel !== null && uiModel.category === UIModel.Hardware
    readonly property bool fwOnly: fwMediator !== null && fwMediator.isFwOnly

    readonly property int mixAmpTab: 0
    readonly property int deviceInfoTab: 1
    readonly property int settingsTab: 2

    // 0 equal, below 0 the headset is older, above 0 the dongle.
    property int compareFwVersions: 0
    // The comparison value of the mismatch dialog last queued.
    property int shownFwComparison: 0

    function checkFwMismatch() {
        var fw = fwMediator
        if (!fw)
            return
        if (!fw.fwMismatch) {
            compareFwVersions = 0
            if (onHardware && fw.isDongle && !fw.isFwOnly)
                DlgQueue.closeDlg(mismatchDialog)
            return
        }
        var headsetCurrent = fw.fwVer === fw.availableFw
        var dongleCurrent = fw.dongleFwVer === fw.availableFw
        var comparison
        if (dongleCurrent && !headsetCurrent)
            comparison = -1
        else if (headsetCurrent && !dongleCurrent)
            comparison = 1
        else
            comparison = Utils.naturalCompare(fw.fwVer, fw.dongleFwVer)
        compareFwVersions = comparison
        if (firmwarePage.fwUpdateProcess)
            return
        mismatchTimer.stop()
        if (DlgQueue.hasDlg(mismatchDialog)) {
            if (comparison === shownFwComparison)
                return
            DlgQueue.closeDlg(mismatchDialog)
        }
        if (comparison < 0) {
            mismatchDialog.text = firmwarePage.headsetOlderText + "\n" + firmwarePage.plugInText
            mismatchDialog.imageSource = "qrc:/images/zephyra/headset_usb.svg"
        } else {
            mismatchDialog.text = firmwarePage.dongleOlderText
            mismatchDialog.imageSource = ""
        }
        DlgQueue.pushBack(mismatchDialog)
        shownFwComparison = comparison
    }

    // A firmware-only device has no mix amp.
    function keepOffMixAmp() {
        if (fwOnly && frame.currentIndex === mixAmpTab)
            frame.currentIndex = settingsTab
    }

    onFwOnlyChanged: keepOffMixAmp()
    Component.onCompleted: {
        keepOffMixAmp()
        checkFwMismatch()
    }

    Connections {
        target: App
        function onDeviceIdChanged() { root.checkFwMismatch() }
    }

    Connections {
        target: root.fwMediator
        function onFwMismatchChanged() { root.checkFwMismatch() }
    }

    Timer {
        id: mismatchTimer
        objectName: "zphMismatchTimer"
        interval: 600000
        onTriggered: root.checkFwMismatch()
    }

    DlgMessageBox {
        id: mismatchDialog
        objectName: "zphMismatchDialog"
        title: qsTr("Firmware versions mismatch")
        imageWidth: 520
        imageHeight: 219
        onPositiveClicked: frame.currentIndex = root.settingsTab
    }

    WidgetPageFrame {
        id: frame
        objectName: "zphPageFrame"
        anchors.fill: parent
        backgroundSource: "qrc:/images/zephyra/background.jpg"
        supportPath: "/hc/en-us/articles/12964537611533"

        onMinimizeClicked: root.minimizeClicked()
        onCloseClicked: root.closeClicked()
        onAlertRequested: root.alertRequested()
        onCurrentIndexChanged: root.keepOffMixAmp()

        tabs: [
            WidgetTabButton {
                objectName: "zphMixAmpTab"
                text: qsTr("ZEPHYRA MIX AMP")
                enabled: !root.fwOnly
            },
            WidgetTabButton {
                objectName: "zphDeviceInfoTab"
                text: qsTr("DEVICE INFO")
                badgeVisible: App.updateMediator !== null && App.updateMediator.notificationBadge
            },
            WidgetTabButton {
                objectName: "zphSettingsTab"
                text: qsTr("SETTINGS")
                badgeVisible: root.fwMediator !== null && root.fwMediator.fwMismatch
            }
        ]

        statusBar: WidgetZphStatusBar {
            anchors.fill: parent
            uiModel: root.uiModel
        }

        WidgetZphMixAmp {
            uiModel: root.uiModel
        }

        WidgetZphDeviceInfo {
            uiModel: root.uiModel
        }

        WidgetZphFirmware {
            id: firmwarePage
            uiModel: root.uiModel
            compareFwVersions: root.compareFwVersions
            onMinimizeClicked: root.minimizeClicked()
            onAlertRequested: root.alertRequested()
            // A mismatch that remains is shown again at the latest after the
            // timer's ten minutes.
            onFwUpdateProcessChanged: {
                if (!fwUpdateProcess)
                    mismatchTimer.restart()
            }
        }
    }
}
