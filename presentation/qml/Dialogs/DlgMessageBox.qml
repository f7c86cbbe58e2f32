import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import "../Controls"

DlgFrame {
    id: dlg

    property string text
    property alias textFont: textItem.font
    property url imageSource
    property int imageWidth: 0
    property int imageHeight: 0

    signal positiveClicked()

    attentionIcon: true
    closeIcon: true

    function ok() {
        close()
        positiveClicked()
    }

    onKeyEscape: close()
    onKeyReturn: ok()

    TslVectorImage {
        visible: dlg.imageSource.toString() !== ""
        source: dlg.imageSource
        Layout.preferredWidth: dlg.imageWidth
        Layout.preferredHeight: dlg.imageHeight
        Layout.alignment: Qt.AlignHCenter
    }

    TslText {
        id: textItem
        text: dlg.text
        visible: text !== ""
        font.pixelSize: Theme.fontTitleSize
        horizontalAlignment: Text.AlignHCenter
        Layout.alignment: Qt.AlignHCenter
    }

    TslButtonDialog {
        objectName: "okButton"
        text: qsTr("OK")
        Layout.alignment: Qt.AlignHCenter
        onClicked: dlg.ok()
    }
}
