import QtQuick 2.12
import QtQuick.Layouts 1.12
import QtQuick.Templates 2.12 as T
import Qt.labs.platform 1.1 as Platform
import Tessaly.Theme 1.0
import "../Controls"
import "../Items"
import "../Dialogs"

// "DEVICE INFO": the program's version and update link, the log report, the
// Qt notice and the licence.
Item {
    id: root

    property QtObject uiModel: null
    readonly property QtObject fwMediator: uiModel ? uiModel.fwMediator : null
    readonly property QtObject updateMediator: App.updateMediator

    // Made when the tab is chosen and released when another is: the licence
    // text and the picture are the page's weight.
    Loader {
        anchors.fill: parent
        active: root.visible
        sourceComponent: RowLayout {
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

                    RowLayout {
                        Layout.fillWidth: true

                        LmrText {
                            text: App.applicationName + qsTr(" App:")
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        LmrText {
                            objectName: "zphAppVersion"
                            text: qsTr("v.") + App.applicationVersion
                        }
                    }

                    Item {
                        Layout.preferredWidth: updateLink.implicitWidth + badge.width + 4
                        Layout.preferredHeight: updateLink.implicitHeight

                        TslLinkButton {
                            id: updateLink
                            objectName: "zphUpdateLink"
                            enabled: root.updateMediator !== null && root.updateMediator.hasUpdate
                            opacity: enabled ? 1 : 0
                            font.family: "Gotham Book"
                            font.pixelSize: Theme.lumoraFontSmallSize
                            text: qsTr("New version available")
                            // The feed's link: only a web address is opened.
                            onClicked: App.openLink(root.updateMediator.updateLink)
                        }

                        ItemBadge {
                            id: badge
                            anchors.left: updateLink.right
                            anchors.leftMargin: 4
                            anchors.top: updateLink.top
                            visible: root.updateMediator !== null && root.updateMediator.notificationBadge
                        }
                    }

                    LmrTextButton {
                        objectName: "zphCollectLogs"
                        Layout.minimumWidth: 180
                        text: qsTr("Collect Logs")
                        onClicked: logDialog.open()
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.leftMargin: -16
                        Layout.rightMargin: -16
                        Layout.preferredHeight: 1
                        color: Theme.borderColorEnabled
                    }

                    LmrText {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.pixelSize: Theme.fontSize
                        color: Theme.fontColorInactive
                        text: qsTr("This software uses Qt Toolkit libraries by The Qt Company Ltd. under the terms of GNU Lesser General Public License version 3")
                    }

                    Flickable {
                        id: licence
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        contentWidth: width
                        contentHeight: licenceText.implicitHeight
                        flickableDirection: Flickable.VerticalFlick
                        boundsBehavior: Flickable.StopAtBounds

                        LmrText {
                            id: licenceText
                            width: licence.width - 24
                            wrapMode: Text.WordWrap
                            font.pixelSize: Theme.fontSize
                            color: Theme.fontColorInactive
                            text: App.readTextFile(":/licenses/lgpl-3.0.txt")
                        }

                        T.ScrollBar.vertical: TslScrollBar {}
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 180

                Rectangle {
                    anchors.fill: parent
                    color: Theme.backgroundColorEmpty
                    opacity: 0.8
                }

                TslHighResImage {
                    anchors.fill: parent
                    anchors.margins: 10
                    source: "qrc:/images/zephyra/ZephyraInfo.png"
                }
            }
        }
    }

    Platform.FileDialog {
        id: logDialog
        objectName: "zphLogDialog"
        title: qsTr("Save as")
        fileMode: Platform.FileDialog.SaveFile
        nameFilters: [qsTr("Log files (*.log)")]
        onAccepted: {
            if (!root.fwMediator || !root.fwMediator.saveLogsToFile(file)) {
                errorDialog.text = qsTr("Error saving the file.")
                DlgQueue.pushBack(errorDialog)
            }
        }
    }

    DlgMessageBox {
        id: errorDialog
        title: qsTr("Error")
    }
}
