import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import "../Controls"

// Pairs a dongle that has no headset: three steps, the first starts the
// pairing on the bus.
DlgFrame {
    id: dlg

    // 1 pair, 2 confirm the blinking, 3 triple-tap.
    property int step: 1

    title: qsTr("Dongle Pairing")
    closeIcon: true

    onVisibleChanged: step = 1
    onKeyEscape: close()
    onKeyReturn: {
        if (step === 1)
            pairButton.clicked()
        else if (step === 2)
            yesButton.clicked()
        else
            okButton.clicked()
    }

    TslText {
        objectName: "pairingText"
        Layout.alignment: Qt.AlignHCenter
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontTitleSize
        font.letterSpacing: Theme.fontTitleSpacing
        text: dlg.step === 1 ? qsTr("Make sure your headset is on and unplugged.\nClick \"Pair Dongle\".")
            : dlg.step === 2 ? qsTr("Please confirm that Dongle blinks.")
            : qsTr("Now triple-tap the power button of your Zephyra.")
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 20

        TslButtonDialog {
            id: pairButton
            objectName: "pairingPair"
            visible: dlg.step === 1
            text: qsTr("Pair Dongle")
            onClicked: {
                if (App.uiModel && App.uiModel.fwMediator)
                    App.uiModel.fwMediator.pairing()
                dlg.step = 2
            }
        }
        TslButtonDialog {
            id: yesButton
            objectName: "pairingYes"
            visible: dlg.step === 2
            text: qsTr("Yes")
            onClicked: dlg.step = 3
        }
        TslButtonDialog {
            objectName: "pairingNo"
            visible: dlg.step === 2
            text: qsTr("No")
            onClicked: dlg.step = 1
        }
        TslButtonDialog {
            id: okButton
            objectName: "pairingOk"
            visible: dlg.step === 3
            text: qsTr("OK")
            onClicked: dlg.close()
        }
    }
}
