import QtQuick 2.12

// The Orvix's device information beside the Lumora's picture.
WidgetDeviceInfo {
    picture: "qrc:/images/lumora/LumoraInfo.png"
    pictureMargins: 10
}
