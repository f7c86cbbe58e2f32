import QtQuick 2.12
import Qt3D.Core 2.12
import Qt3D.Render 2.12
import Qt3D.Extras 2.12
import Tessaly.Theme 1.0

// The Orvix head: one mesh turned by the head tracker's quaternion, lit from
// above and in front, blue while the headset's DSP is usable and grey
// otherwise. Drawn only when something changed.
Entity {
    id: root

    property quaternion headPosition: Qt.quaternion(1, 0, 0, 0)
    property bool dspReady: false
    // Without head gestures the camera stands back for the whole head.
    property bool gesturesAvailable: false
    readonly property alias meshStatus: head.status
    // Every frame while set, not only those after a change: a scene shown
    // again has nothing changed to draw and would stay empty.
    property bool renderAlways: false

    components: [
        RenderSettings {
            renderPolicy: root.renderAlways ? RenderSettings.Always : RenderSettings.OnDemand
            activeFrameGraph: ForwardRenderer {
                clearColor: Qt.rgba(0, 0, 0, 0)
                camera: camera
            }
        }
    ]

    Camera {
        id: camera
        projectionType: CameraLens.PerspectiveProjection
        fieldOfView: 45
        nearPlane: 0.1
        farPlane: 1000
        position: Qt.vector3d(0, 0, root.gesturesAvailable ? 350 : 600)
        upVector: Qt.vector3d(0, 1, 0)
        viewCenter: Qt.vector3d(0, 0, 0)
    }

    Entity {
        components: [
            DirectionalLight {
                color: "white"
                intensity: 0.5
                worldDirection: Qt.vector3d(0, -1, -1).normalized()
            }
        ]
    }

    PhongMaterial {
        id: material
        ambient: root.dspReady ? Theme.headEnabledAmbient : Theme.headDisabledAmbient
        diffuse: root.dspReady ? Theme.headEnabledDiffuse : Theme.headDisabledDiffuse
        specular: root.dspReady ? Theme.headEnabledSpecular : Theme.headDisabledSpecular
        shininess: 4
    }

    EntityObject3D {
        id: head
        source: "qrc:/head.obj"
        material: material
        transform: Transform {
            rotation: root.headPosition
        }
    }
}
