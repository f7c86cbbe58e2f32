import QtQuick 2.12
import QtQuick.Window 2.12
import Tessaly.Theme 1.0

// Black while no headset model is current, then a plain page: a stand-in
// until the main window with its pages takes its place.
Window {
    id: root
    visible: true
    width: 1280
    height: 720
    title: App.applicationName
    color: App.uiModel ? Theme.backgroundColorDialog : Theme.backgroundColorEmpty

    Connections {
        target: App
        function onShowAppWindow() {
            root.show()
            root.raise()
            root.requestActivate()
        }
    }
}
