import QtQuick 2.12
import QtQuick.Scene3D 2.12
import Qt3D.Render 2.12
import Tessaly.Scene 1.0
import "../Entities"

// The live 3-D head. What it shows comes in through its properties, so the
// page binds them to the Orvix mediators and a test can set them alone.
Item {
    id: root

    property quaternion headPosition: Qt.quaternion(1, 0, 0, 0)
    property bool dspReady: false
    property bool gesturesAvailable: false
    readonly property alias meshStatus: headScene.meshStatus
    // False once the last change is on screen: the head then draws nothing
    // until the next one.
    readonly property alias drawing: idler.drawing

    onHeadPositionChanged: idler.wake()
    onDspReadyChanged: idler.wake()
    onGesturesAvailableChanged: idler.wake()
    // A hidden scene takes no changes: those made meanwhile (on another tab)
    // are drawn when it shows again.
    onVisibleChanged: if (visible) idler.wake()

    Scene3D {
        id: scene
        anchors.fill: parent
        aspects: ["render"]
        cameraAspectRatioMode: Scene3D.AutomaticAspectRatio

        EntityHeadScene {
            id: headScene
            headPosition: root.headPosition
            dspReady: root.dspReady
            gesturesAvailable: root.gesturesAvailable
            renderAlways: idler.drawing
        }
    }

    // What the page shows of the scene: a copy that keeps the last picture
    // while the scene rests.
    ShaderEffectSource {
        anchors.fill: parent
        sourceItem: scene
        hideSource: true
        live: idler.drawing
    }

    SceneIdler {
        id: idler
        item: scene
        busy: root.meshStatus !== Mesh.Ready && root.meshStatus !== Mesh.Error
    }
}
