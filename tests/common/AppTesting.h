#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <vector>

class QQuickWindow;
class QWindow;

namespace Testing {

// The arguments of the test process, for tests that make their own
// application object (Qt keeps a reference to the count).
void SetTestArguments(int& argc, char** argv);
int& TestArgumentCount();
char** TestArguments();

// Window tests (QT_QPA_PLATFORM=xcb) run only on an Xvfb started for them:
// unless the display in use is one that scripts/with-xvfb.sh started, the
// process runs itself again under that script. Returns true to go on; it
// does not return when the process is replaced, and false when that failed.
bool RunOnOwnDisplay(int argc, char** argv);

// Points the three update hosts of the settings at `host` ("https://...").
void SetUpdateHosts(const QString& host);

// Saves the whole X screen as <build>/test-output/<suite>.<test>[-tag].png
// and returns the file's path; empty when no picture was taken.
QString SaveScreenshot(const QString& tag = QString());

// Asks every shown Qt Quick window for a new frame and waits until each has
// drawn it, so that a screenshot shows what the windows hold now.
bool RedrawWindows(int timeoutMs = 30000);

// Real input through the X server's test extension.
bool RunXdotool(const QStringList& arguments);
// Moves the pointer to `local` in `window` and clicks `button` (1 left).
bool ClickAt(const QWindow& window, const QPoint& local, int button = 1);
// Presses and releases keys given in xdotool's names, e.g. "Return", "ctrl+a".
bool PressKeys(const QStringList& keys);

// Asks each window for a frame and waits until every one has swapped one.
// frameSwapped comes from the render thread, so it is counted on this
// thread through a queued connection: a QSignalSpy would race with it.
bool WaitForSwappedFrames(const std::vector<QQuickWindow*>& windows, int timeoutMs);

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

} // namespace Testing
