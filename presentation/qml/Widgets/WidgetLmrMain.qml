import QtQuick 2.12
import Tessaly.Enums 1.0

// The main page while a Lumora is current: the mix amplifier, the
// application information and the headset's settings, beside its status.
WidgetPageFrame {
    id: page

    // App.uiModel moves on to the next headset model just before this page
    // is replaced; the page keeps the Lumora model it was made for.
    property QtObject uiModel: App.uiModel
    readonly property bool hardware: uiModel.category === UIModel.Hardware

    Component.onCompleted: uiModel = App.uiModel

    backgroundSource: currentIndex === 2 ? "qrc:/images/lumora/background_head.jpg"
                                         : "qrc:/images/lumora/background.jpg"
    supportPath: "/hc/en-us/articles/360050427132-Lumora-Full-User-Guide-text-with-updates-and-additions-"

    tabs: [
        WidgetTabButton {
            text: qsTr("LUMORA MIX AMP")
        },
        WidgetTabButton {
            text: qsTr("DEVICE INFO")
            badgeVisible: App.updateMediator.notificationBadge
        },
        WidgetTabButton {
            text: qsTr("SETTINGS")
        }
    ]

    statusBar: WidgetLmrStatusBar {
        anchors.fill: parent
        statusMediator: page.uiModel.statusMediator
        hardware: page.hardware
    }

    WidgetLmrMixAmp {
        mixAmpMediator: page.uiModel.mixAmpMediator
        hardware: page.hardware
    }

    WidgetLmrDeviceInfo {
    }

    WidgetLmrFirmware {
        mixAmpMediator: page.uiModel.mixAmpMediator
        firmwareMediator: page.uiModel.firmwareMediator
        hardware: page.hardware
        onMinimizeClicked: page.minimizeClicked()
        onAlertRequested: page.alertRequested()
    }
}
