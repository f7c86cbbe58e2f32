import QtQuick 2.12
import QtQuick.Layouts 1.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0
import "../Controls"
import "../Items"

// Application information beside the Lumora's picture.
Item {
    id: root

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
                    text: qsTr("VERSION: ") + App.applicationVersion
                }

                Row {
                    spacing: 4

                    TslLinkButton {
                        objectName: "updateLink"
                        text: qsTr("New version available")
                        url: App.updateMediator.updateLink
                        enabled: App.updateMediator.hasUpdate
                        opacity: App.updateMediator.hasUpdate ? 1 : 0
                    }

                    ItemBadge {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: App.updateMediator.notificationBadge
                    }
                }

                Item {
                    Layout.fillHeight: true
                }

                TslText {
                    Layout.fillWidth: true
                    font.pixelSize: 11
                    color: Theme.fontColorEnabled
                    wrapMode: Text.WordWrap
                    text: qsTr("This software uses Qt Toolkit libraries by The Qt Company Ltd. under the terms of GNU Lesser General Public License version 3")
                }

                TslScrollView {
                    id: licenceView
                    Layout.fillWidth: true
                    Layout.preferredHeight: 240
                    clip: true
                    T.ScrollBar.horizontal.policy: T.ScrollBar.AlwaysOff

                    // Clear of the scroll bar.
                    TslText {
                        width: licenceView.width - 16
                        font.pixelSize: 11
                        wrapMode: Text.WordWrap
                        text: App.readTextFile(":/licenses/lgpl-3.0.txt")
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 180

            TslHighResImage {
                anchors.fill: parent
                anchors.margins: 10
                source: "qrc:/images/lumora/LumoraInfo.png"
            }
        }
    }
}
