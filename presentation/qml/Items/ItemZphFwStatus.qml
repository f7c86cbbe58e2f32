import QtQuick 2.12
import Tessaly.Theme 1.0
import "../Controls"

Item {
    id: root

    property alias fwTitle: title.text
    property string fwText
    property string placeholderText
    property bool isUpToDate: false

    implicitWidth: title.implicitWidth + 12 + Math.max(version.implicitWidth, placeholder.implicitWidth)
    implicitHeight: Math.max(title.implicitHeight, version.implicitHeight, placeholder.implicitHeight)

    LmrText {
        id: title
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
    }

    Row {
        id: version
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: root.placeholderText === ""

        LmrText {
            id: versionText
            text: root.fwText
        }

        LmrText {
            anchors.baseline: versionText.baseline
            text: qsTr(" up to date")
            font.pixelSize: Theme.lumoraFontSmallSize
            opacity: root.isUpToDate ? 1.0 : 0.0
        }
    }

    LmrText {
        id: placeholder
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: root.placeholderText !== ""
        text: root.placeholderText
        font.pixelSize: Theme.lumoraFontSmallSize
    }
}
