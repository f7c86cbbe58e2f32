import QtQuick 2.12
import "../Items"

// The device selector, made the first time it is opened.
Loader {
    id: loader

    // The size of the opened selector (three entries of 152 x 122), known
    // before it is made so that a page can place it.
    readonly property int itemWidth: 152
    readonly property int itemHeight: 3 * 122

    function open() {
        active = true
        item.popup.open()
    }

    active: false

    sourceComponent: Item {
        property alias popup: popup

        TslPopup {
            id: popup
            width: loader.itemWidth
            height: loader.itemHeight

            contentItem: ItemSelectDevice {
                onDeviceSelected: {
                    popup.close()
                    App.selectDevice(type)
                }
            }
        }
    }
}
