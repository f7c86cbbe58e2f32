import QtQuick 2.12
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"
import "../Dialogs"

// The Orvix main page: personalization with the live head, sound profiles
// and the orientation link, application information, firmware versions and
// the status bar.
WidgetPageFrame {
    id: page
    objectName: "orvixMain"

    // The model the window made this page for, kept while the window moves
    // on to another model's page.
    property QtObject uiModel
    readonly property QtObject statusMediator: uiModel.statusMediator
    readonly property QtObject firmwareMediator: uiModel.firmwareMediator
    readonly property bool updating: firmwareMediator.status === UIFirmwareMediator.Updating

    backgroundSource: currentIndex === 1 ? "qrc:/images/background_head.jpg" : "qrc:/images/background.jpg"
    supportPath: "/hc/en-us/categories/360000427911-Orvix-Technical-Questions"
    tabBarEnabled: !updating
    closeEnabled: !updating

    tabs: [
        WidgetTabButton { text: qsTr("HRTF PERSONALIZATION") },
        WidgetTabButton { text: qsTr("SOUND PROFILES") },
        WidgetTabButton {
            text: qsTr("DEVICE INFO")
            badgeVisible: App.updateMediator.notificationBadge
        },
        WidgetTabButton { text: qsTr("FIRMWARE") }
    ]

    statusBar: WidgetStatusBar {
        anchors.fill: parent
        uiModel: page.uiModel
    }

    WidgetPersonalization {
        uiModel: page.uiModel
    }
    WidgetSoundProfiles {
        uiModel: page.uiModel
    }
    WidgetDeviceInfo { }
    WidgetFirmware {
        uiModel: page.uiModel
    }

    // Unplugging a headset while its battery poll had switched charging off
    // leaves it so until it is power cycled.
    Connections {
        target: page.uiModel
        function onCategoryChanged() {
            if (page.uiModel.category !== UIModel.Software
                    || page.firmwareMediator.status === UIFirmwareMediator.Starting)
                return
            if (page.statusMediator.isChargingDisabled())
                DlgQueue.pushBackIfHasnt(chargingWarning)
        }
    }

    DlgMessageBox {
        id: chargingWarning
        objectName: "chargingWarning"
        title: qsTr("Warning")
        text: qsTr("Charging may have been disabled,\nplease power cycle Orvix to enable charging again.")
    }
}
