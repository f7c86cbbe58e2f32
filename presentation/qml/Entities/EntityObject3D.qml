import Qt3D.Core 2.12
import Qt3D.Render 2.12

// One object of a 3-D scene: a mesh file drawn with a material, placed by a
// transform.
Entity {
    id: root

    property alias source: mesh.source
    property Material material
    property Transform transform: Transform {}
    readonly property int status: mesh.status

    Mesh {
        id: mesh
    }

    components: [mesh, root.material, root.transform]
}
