import QtQuick 2.12

// The main page while a Lumora is current: the mix amplifier, the
// application information and the headset's settings, beside its status.
WidgetPageFrame {
    id: page

    // The model the window made this page for, kept while the window moves
    // on to another model's page.
    property QtObject uiModel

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
        uiModel: page.uiModel
    }

    WidgetLmrMixAmp {
        uiModel: page.uiModel
    }

    WidgetLmrDeviceInfo {
    }

    WidgetLmrFirmware {
        uiModel: page.uiModel
        onMinimizeClicked: page.minimizeClicked()
        onAlertRequested: page.alertRequested()
    }
}
