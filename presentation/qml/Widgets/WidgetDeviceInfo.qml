import QtQuick 2.12
import QtQuick.Layouts 1.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0
import "../Controls"
import "../Items"

// The application's version, its update link and the Qt licence notice,
// beside a picture of the headset (the Orvix's controls by default).
Item {
    id: root
    objectName: "deviceInfoPage"

    property url picture: "qrc:/images/OrvixButtonControls.png"
    property int pictureMargins: 30

    // Made when the tab is chosen and released when another is: the licence
    // text and the picture are the page's weight.
    Loader {
        anchors.fill: parent
        active: root.visible
        sourceComponent: Item {
            WidgetLeft {
                id: left
                width: parent.width * 80 / 260
                height: parent.height

                ColumnLayout {
                    id: column
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 20

                    TslText {
                        text: qsTr("DEVICE INFO")
                        font.pixelSize: 16
                        color: Theme.fontColorHighlighted
                    }
                    TslText {
                        text: qsTr("QUARNEL APP")
                        font.pixelSize: Theme.fontTitleSize
                    }
                    TslText {
                        objectName: "versionText"
                        text: qsTr("VERSION: ") + App.applicationVersion
                    }
                    TslLinkButton {
                        id: updateLink
                        objectName: "updateLink"
                        text: qsTr("New version available")
                        enabled: App.updateMediator.hasUpdate
                        opacity: enabled ? 1 : 0
                        url: App.updateMediator.updateLink

                        ItemBadge {
                            visible: App.updateMediator.notificationBadge
                            anchors.left: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Item {
                        Layout.fillHeight: true
                    }
                    TslText {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.pixelSize: 11
                        color: Theme.fontColorEnabled
                        text: qsTr("This software uses Qt Toolkit libraries by The Qt Company Ltd. under the terms of GNU Lesser General Public License version 3")
                    }
                    TslScrollView {
                        id: licence
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        T.ScrollBar.horizontal.policy: T.ScrollBar.AlwaysOff
                        clip: true

                        // Clear of the scroll bar.
                        TslText {
                            width: licence.width - 16
                            wrapMode: Text.WordWrap
                            font.pixelSize: 11
                            text: App.readTextFile(":/licenses/lgpl-3.0.txt")
                        }
                    }
                }
            }

            TslHighResImage {
                anchors.left: left.right
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.margins: root.pictureMargins
                source: root.picture
            }
        }
    }
}
