// Helpers of the Orvix page tests: the head mesh, the page documents and
// what a frame of the 3-D head shows.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>

class QQuickWindow;

namespace Testing {

constexpr int kWaitMs = 30000; // a failure bound only
// Qt3DRender::QMesh::Ready
constexpr int MeshReady = 2;

// The build's models.rcc; the test binaries do not lie where the program
// looks for it.
bool RegisterHeadMesh();
QUrl QmlUrl(const QString& path);

// Qt 3D leaves a worker of each 3-D scene behind when the scene goes (the
// worker's deletion is posted to its thread after that thread has ended).
// While one of these lives, what this thread allocates is not reported as a
// leak; hold it only around making a 3-D scene.
class Qt3DLeaksIgnored
{
public:
    Qt3DLeaksIgnored();
    ~Qt3DLeaksIgnored();
    Qt3DLeaksIgnored(const Qt3DLeaksIgnored&) = delete;
    Qt3DLeaksIgnored& operator=(const Qt3DLeaksIgnored&) = delete;
};

// Frames of `window` until one satisfies `done`, or the last one after the
// failure bound.
QImage WaitForFrame(QQuickWindow& window, const std::function<bool(const QImage&)>& done);
int DifferingPixels(const QImage& a, const QImage& b);

// The lit pixels of a head drawn on black.
class HeadPixels
{
public:
    explicit HeadPixels(const QImage& image, const QRect& area = QRect());

    bool empty() const { return m_count < 500; }
    // How far the head reaches from `centre` in the direction (one of the
    // four, in picture coordinates).
    int reachTowards(const QPoint& direction, const QPoint& centre) const;
    bool isBlue() const;
    bool isGrey() const;
    std::string describe() const;

private:
    int m_count = 0;
    QRect m_bounds;
    double m_red = 0, m_green = 0, m_blue = 0;
};

} // namespace Testing
