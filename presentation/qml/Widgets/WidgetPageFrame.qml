import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import "../Controls"
import "../Items"

// The frame every main page stands on: its picture, the header with logo,
// tabs, device selector, support, minimize and close buttons, the content
// page of the current tab and, at the right, the model's status bar.
//
//   WidgetPageFrame {
//       backgroundSource: "qrc:/images/background.jpg"
//       supportPath: "/hc/en-us/..."
//       tabs: [ WidgetTabButton { text: qsTr("DEVICE INFO"); badgeVisible: ... }, ... ]
//       statusBar: WidgetStatusBar { anchors.fill: parent }
//       WidgetDeviceInfo { }   // content pages, in tab order
//   }
Item {
    id: page

    signal minimizeClicked()
    signal closeClicked()
    signal alertRequested()

    property url backgroundSource
    // Path on the maker's support site.
    property string supportPath
    property alias tabs: tabBar.contentData
    property alias currentIndex: tabBar.currentIndex
    property alias tabBarEnabled: tabBar.enabled
    property alias closeEnabled: closeButton.enabled
    // Fills the 100-pixel column at the right.
    property alias statusBar: statusArea.data
    default property alias pages: stack.data

    readonly property alias tabBar: tabBar
    readonly property alias profileButton: profileButton
    readonly property alias deviceSelector: deviceSelector

    Image {
        anchors.fill: parent
        source: page.backgroundSource
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: header
            Layout.fillWidth: true
            Layout.preferredHeight: headerRow.implicitHeight + 2 * 5 + 1

            RowLayout {
                id: headerRow
                anchors.fill: parent
                anchors.margins: 5
                anchors.bottomMargin: 5 + 1
                spacing: 5

                Item {
                    Layout.preferredWidth: 10
                }
                TslVectorImage {
                    source: "qrc:/images/Tessaly_Logo_2014_Hor_White.svg"
                    Layout.preferredWidth: 177
                    Layout.preferredHeight: 32
                    Layout.alignment: Qt.AlignVCenter
                }
                Item {
                    Layout.preferredWidth: 30
                }
                TslTabBar {
                    id: tabBar
                    objectName: "pageTabBar"
                    spacing: 30
                    Layout.fillHeight: true
                }
                Item {
                    Layout.fillWidth: true
                }
                TslTextButton {
                    id: profileButton
                    objectName: "profileButton"
                    text: qsTr("PROFILE")
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: deviceSelector.open()

                    TslSelectDeviceLoader {
                        id: deviceSelector
                        objectName: "deviceSelector"
                        // Below the button, kept inside the window.
                        x: Math.min(0, page.width - profileButton.mapToItem(page, 0, 0).x - itemWidth)
                        y: profileButton.height
                    }
                }
                TslIconButton {
                    objectName: "supportButton"
                    source: pressed ? "qrc:/buttons/support_down.svg" : "qrc:/buttons/support.svg"
                    Layout.preferredWidth: 26
                    Layout.preferredHeight: 26
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: App.openSupportPage(page.supportPath)
                }
                Item {
                    Layout.preferredWidth: 10
                }
                TslIconButton {
                    objectName: "minimizeButton"
                    source: pressed ? "qrc:/buttons/minimize_down.svg" : "qrc:/buttons/minimize.svg"
                    Layout.preferredWidth: 26
                    Layout.preferredHeight: 26
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: page.minimizeClicked()
                }
                TslIconButton {
                    id: closeButton
                    objectName: "closeButton"
                    source: !enabled ? "qrc:/buttons/close_dis.svg"
                                     : pressed ? "qrc:/buttons/close_down.svg" : "qrc:/buttons/close.svg"
                    Layout.preferredWidth: 26
                    Layout.preferredHeight: 26
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: page.closeClicked()
                }
            }

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.borderColorEnabled
            }
        }

        RowLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            StackLayout {
                id: stack
                currentIndex: tabBar.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            Item {
                id: statusArea
                objectName: "statusArea"
                Layout.preferredWidth: 100
                Layout.fillHeight: true
            }
        }
    }
}
