import QtQuick 2.12
import QtQuick.Window 2.12

// The empty page, until the main window with its pages takes its place.
Window {
    id: root
    visible: true
    width: 1280
    height: 720
    title: App.applicationName
    color: "#000000"

    Connections {
        target: App
        function onShowAppWindow() {
            root.show()
            root.raise()
            root.requestActivate()
        }
    }
}
