import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import "../Controls"

// Stays until the work it shows has ended: while not closable no key, icon
// or window-system request closes it.
DlgFrame {
    id: dlg

    property string text
    property real progress: 0
    property bool progressBarVisible: true

    closable: false
    minimizeIcon: true
    closeIcon: true
    minimumContentWidth: 500

    onKeyEscape: close()
    onKeyReturn: close()

    // Across the whole width, so the text and the button stay centred in a
    // dialog kept wider than them once the progress bar is gone.
    TslText {
        text: dlg.text
        visible: text !== ""
        font.pixelSize: Theme.fontTitleSize
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }

    // As high as the OK button, so the dialog keeps its size when the bar
    // gives way to the button.
    Item {
        visible: dlg.progressBarVisible
        Layout.fillWidth: true
        Layout.preferredHeight: okButton.implicitHeight

        TslProgressBar {
            objectName: "progressBar"
            anchors.fill: parent
            from: 0
            to: 1
            value: dlg.progress
        }
    }

    TslButtonDialog {
        id: okButton
        objectName: "okButton"
        visible: dlg.closable
        text: qsTr("OK")
        Layout.alignment: Qt.AlignHCenter
        onClicked: dlg.close()
    }
}
