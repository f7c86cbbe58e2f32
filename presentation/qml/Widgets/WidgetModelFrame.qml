import QtQuick 2.12
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "../Controls"

// A model's page frame with its tabs and no content: what the window shows
// when the model's own page cannot be loaded, so that another headset can
// still be chosen and the window closed.
WidgetPageFrame {
    id: page

    property int modelType: UIModel.Unknown

    readonly property var _models: ({
        1: {
            background: "qrc:/images/background.jpg",
            support: "/hc/en-us/categories/360000427911-Orvix-Technical-Questions",
            tabs: [qsTr("HRTF PERSONALIZATION"), qsTr("SOUND PROFILES"), qsTr("DEVICE INFO"), qsTr("FIRMWARE")]
        },
        2: {
            background: "qrc:/images/lumora/background.jpg",
            support: "/hc/en-us/articles/360050427132-Lumora-Full-User-Guide-text-with-updates-and-additions-",
            tabs: [qsTr("LUMORA MIX AMP"), qsTr("DEVICE INFO"), qsTr("SETTINGS")]
        },
        3: {
            background: "qrc:/images/zephyra/background.jpg",
            support: "/hc/en-us/articles/12964537611533",
            tabs: [qsTr("ZEPHYRA MIX AMP"), qsTr("DEVICE INFO"), qsTr("SETTINGS")]
        }
    })
    readonly property var _model: _models[modelType] || { background: "", support: "", tabs: [] }

    backgroundSource: _model.background
    supportPath: _model.support

    function _addTab(name) {
        var tab = tabComponent.createObject(page.tabBar, { text: name })
        if (name === qsTr("DEVICE INFO"))
            tab.badgeVisible = Qt.binding(function() { return App.updateMediator.notificationBadge })
        page.tabBar.addItem(tab)
    }

    Component.onCompleted: _model.tabs.forEach(_addTab)

    Component {
        id: tabComponent
        WidgetTabButton { }
    }

    statusBar: Item {
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            color: "black"
            opacity: 0.8
        }
        Rectangle {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 1
            color: Theme.borderColorEnabled
        }
    }
}
