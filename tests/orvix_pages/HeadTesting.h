// Helpers of the Orvix page tests: the head mesh, the page documents and
// what a frame of the 3-D head shows.
#pragma once

#include "AppTesting.h"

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

// Frames of `window` until one satisfies `done`, or the last one after the
// failure bound.
QImage WaitForFrame(QQuickWindow& window, const std::function<bool(const QImage&)>& done);
// A frame once pictures have loaded and two frames in a row are the same
// (animations have ended).
QImage WaitForSettledFrame(QQuickWindow& window);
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
