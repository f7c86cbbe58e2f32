import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import "../Controls"

// The firmware versions of the headphone's three chips. Installing and
// recovering firmware are offered only where the vendor's updater exists,
// which is not on this platform.
Item {
    id: root
    objectName: "firmwarePage"

    property QtObject uiModel
    readonly property QtObject firmwareMediator: uiModel.firmwareMediator

    WidgetLeft {
        id: left
        width: parent.width * 80 / 260
        height: parent.height

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 20
            spacing: 20

            TslText {
                text: qsTr("FIRMWARE")
                font.pixelSize: 16
                color: Theme.fontColorHighlighted
            }
            TslText {
                objectName: "usbVersion"
                text: qsTr("USB FW version: ") + root.firmwareMediator.alc4042FwVer
            }
            TslText {
                objectName: "mcuVersion"
                text: qsTr("MCU FW version: ") + root.firmwareMediator.gd32FwVer
            }
            TslText {
                objectName: "dspVersion"
                text: qsTr("DSP FW version: ") + root.firmwareMediator.wnx7000FwVer
            }
            Item {
                Layout.fillHeight: true
            }
        }
    }
}
