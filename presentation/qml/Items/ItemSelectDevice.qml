import QtQuick 2.12

// The list of the device selector: the three headset models.
Column {
    id: root

    signal deviceSelected(int type)

    readonly property int currentType: App.uiModel ? App.uiModel.type : 0

    // The model types are those of App.selectDevice.
    Repeater {
        model: [
            { type: 3, name: "qrc:/images/textZephyra.svg", image: "qrc:/images/imageZephyra.png" },
            { type: 1, name: "qrc:/images/textOrvix.svg", image: "qrc:/images/imageOrvix.png" },
            { type: 2, name: "qrc:/images/textLumora.svg", image: "qrc:/images/imageLumora.png" }
        ]

        ItemDeviceToSelect {
            objectName: "device" + modelData.type
            type: modelData.type
            nameSource: modelData.name
            imageSource: modelData.image
            current: root.currentType === modelData.type
            onClicked: root.deviceSelected(type)
        }
    }
}
