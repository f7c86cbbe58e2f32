import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import "../Controls"

DlgFrame {
    id: dlg

    property alias profileName: nameField.text

    signal positiveClicked()

    margins: 40

    function create() {
        if (profileName === "")
            return
        close()
        positiveClicked()
        profileName = ""
    }

    function cancel() {
        close()
        profileName = ""
    }

    onKeyEscape: cancel()
    onVisibleChanged: if (visible) nameField.forceActiveFocus()

    TslTextInput {
        id: nameField
        objectName: "nameField"
        placeholderText: qsTr("ENTER YOUR PROFILE NAME")
        Layout.fillWidth: true
        Keys.onEscapePressed: dlg.cancel()
        Keys.onReleased: {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true
                dlg.create()
            }
        }
    }

    TslText {
        text: qsTr("Tessaly Orvix head gestures offer a new level\nof control over your gaming environment.")
        font.pixelSize: Theme.fontTitleSize
        horizontalAlignment: Text.AlignHCenter
        Layout.alignment: Qt.AlignHCenter
    }

    RowLayout {
        spacing: 20
        Layout.alignment: Qt.AlignHCenter

        TslButtonDialog {
            objectName: "createButton"
            text: qsTr("CREATE")
            enabled: dlg.profileName !== ""
            onClicked: dlg.create()
        }
        TslButtonDialog {
            objectName: "cancelButton"
            text: qsTr("CANCEL")
            onClicked: dlg.cancel()
        }
    }
}
