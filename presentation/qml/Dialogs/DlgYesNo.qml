import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import "../Controls"

DlgFrame {
    id: dlg

    property string text
    property string yesText: qsTr("Yes")
    property string noText: qsTr("No")

    signal positiveClicked()
    signal negativeClicked()

    title: qsTr("Warning")

    function yes() {
        close()
        positiveClicked()
    }

    function no() {
        close()
        negativeClicked()
    }

    onKeyEscape: no()
    onKeyReturn: yes()

    TslText {
        text: dlg.text
        visible: text !== ""
        font.pixelSize: Theme.fontTitleSize
        horizontalAlignment: Text.AlignHCenter
        Layout.alignment: Qt.AlignHCenter
    }

    RowLayout {
        spacing: 20
        Layout.alignment: Qt.AlignHCenter

        TslButtonDialog {
            objectName: "yesButton"
            text: dlg.yesText
            onClicked: dlg.yes()
        }
        TslButtonDialog {
            objectName: "noButton"
            text: dlg.noText
            onClicked: dlg.no()
        }
    }
}
