import QtQuick 2.12
import QtQuick.Scene3D 2.12
import "../Entities"

// The live 3-D head. What it shows comes in through its properties, so the
// page binds them to the Orvix mediators and a test can set them alone.
Item {
    id: root

    property quaternion headPosition: Qt.quaternion(1, 0, 0, 0)
    property bool dspReady: false
    property bool gesturesAvailable: false
    readonly property alias meshStatus: headScene.meshStatus

    Scene3D {
        anchors.fill: parent
        aspects: ["render", "logic"]
        cameraAspectRatioMode: Scene3D.AutomaticAspectRatio

        EntityHeadScene {
            id: headScene
            headPosition: root.headPosition
            dspReady: root.dspReady
            gesturesAvailable: root.gesturesAvailable
        }
    }
}
