// Writes the mesh of the 3-D head that the Orvix page turns with the head
// tracker: a head with a jaw, a nose and two ears, so that which way it faces
// reads at a glance. Wavefront OBJ with normals, facing +z with +y up, about
// 300 units tall (the page's camera stands 600 units away on +z).
//   HeadMesh <output.obj>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Vec
{
    double x = 0, y = 0, z = 0;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec Normalized(Vec a)
{
    const double length = std::sqrt(Dot(a, a));
    return length > 0 ? a * (1.0 / length) : Vec{0, 0, 1};
}

const double kPi = 3.14159265358979323846;

class Mesh
{
public:
    // Each part is convex, so a triangle faces outwards when its normal
    // points away from the part's centre; parts share no vertices, and
    // vertex normals average only within a part.
    void beginPart(Vec centre)
    {
        m_centre = centre;
    }
    int vertex(Vec p)
    {
        m_positions.push_back(p);
        m_normals.push_back({});
        return static_cast<int>(m_positions.size()) - 1;
    }
    void triangle(int a, int b, int c)
    {
        const Vec n = Cross(m_positions[b] - m_positions[a], m_positions[c] - m_positions[a]);
        const Vec middle = (m_positions[a] + m_positions[b] + m_positions[c]) * (1.0 / 3.0);
        if (Dot(n, middle - m_centre) < 0) {
            const int t = b;
            b = c;
            c = t;
        }
        m_triangles.push_back({a, b, c});
    }
    // A face of its own corners, so it stays flat among smooth neighbours.
    void flatTriangle(Vec a, Vec b, Vec c) { triangle(vertex(a), vertex(b), vertex(c)); }

    bool write(const char* path)
    {
        for (const Triangle& t : m_triangles) {
            const Vec n = Cross(m_positions[t.v[1]] - m_positions[t.v[0]], m_positions[t.v[2]] - m_positions[t.v[0]]);
            for (int v : t.v)
                m_normals[v] = m_normals[v] + n;
        }
        FILE* file = std::fopen(path, "w");
        if (!file)
            return false;
        std::fprintf(file, "# The head of the Orvix page. Made by HeadMesh; do not edit.\no head\n");
        for (const Vec& p : m_positions)
            std::fprintf(file, "v %.4f %.4f %.4f\n", p.x, p.y, p.z);
        for (const Vec& raw : m_normals) {
            const Vec n = Normalized(raw);
            std::fprintf(file, "vn %.5f %.5f %.5f\n", n.x, n.y, n.z);
        }
        for (const Triangle& t : m_triangles)
            std::fprintf(file, "f %d//%d %d//%d %d//%d\n", t.v[0] + 1, t.v[0] + 1, t.v[1] + 1, t.v[1] + 1,
                         t.v[2] + 1, t.v[2] + 1);
        return std::fclose(file) == 0;
    }

private:
    struct Triangle
    {
        int v[3];
    };
    std::vector<Vec> m_positions;
    std::vector<Vec> m_normals;
    std::vector<Triangle> m_triangles;
    Vec m_centre;
};

// A closed surface over the sphere's directions: `shape` maps a unit
// direction to its point.
template <typename Shape>
void AddRoundPart(Mesh& mesh, Vec centre, int slices, int stacks, Shape shape)
{
    mesh.beginPart(centre);
    const int top = mesh.vertex(centre + shape(Vec{0, 1, 0}));
    std::vector<int> rings;
    for (int i = 1; i < stacks; ++i) {
        const double phi = kPi * i / stacks;
        for (int j = 0; j < slices; ++j) {
            const double theta = 2 * kPi * j / slices;
            const Vec d{std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta)};
            rings.push_back(mesh.vertex(centre + shape(d)));
        }
    }
    const int bottom = mesh.vertex(centre + shape(Vec{0, -1, 0}));
    auto at = [&](int ring, int j) { return rings[static_cast<size_t>(ring * slices + (j % slices))]; };
    for (int j = 0; j < slices; ++j) {
        mesh.triangle(top, at(0, j), at(0, j + 1));
        mesh.triangle(bottom, at(stacks - 2, j), at(stacks - 2, j + 1));
        for (int ring = 0; ring + 1 < stacks - 1; ++ring) {
            mesh.triangle(at(ring, j), at(ring + 1, j), at(ring + 1, j + 1));
            mesh.triangle(at(ring, j), at(ring + 1, j + 1), at(ring, j + 1));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.obj\n", argv[0]);
        return 2;
    }
    Mesh mesh;

    // The skull: an ellipsoid whose lower half narrows towards the chin.
    const double rx = 100, ry = 140, rz = 118;
    AddRoundPart(mesh, Vec{0, 0, 0}, 64, 40, [&](Vec d) {
        const double jaw = d.y < 0 ? 1.0 - 0.30 * d.y * d.y : 1.0;
        return Vec{rx * d.x * jaw, ry * d.y, rz * d.z * jaw};
    });

    // The ears: flat ovals on either side, a little behind the middle.
    for (double side : {-1.0, 1.0}) {
        AddRoundPart(mesh, Vec{side * (rx - 6), 5, -8}, 24, 16,
                     [](Vec d) { return Vec{18 * d.x, 38 * d.y, 24 * d.z}; });
    }

    // The nose: a wedge from between the eyes down to a tip well in front of
    // the face, flat-shaded so it catches the light.
    const Vec root{0, 40, rz - 12};
    const Vec tip{0, -16, rz + 50};
    const Vec left{-34, -36, rz - 28};
    const Vec right{34, -36, rz - 28};
    mesh.beginPart((root + tip + left + right) * 0.25);
    mesh.flatTriangle(root, left, tip);
    mesh.flatTriangle(root, tip, right);
    mesh.flatTriangle(left, right, tip);
    mesh.flatTriangle(root, right, left);

    if (!mesh.write(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
