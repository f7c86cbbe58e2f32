#pragma once

class QCoreApplication;

namespace StartUp {

// Whether an argument after the program path is exactly "--high-dpi".
bool HighDpiRequested(int argc, const char* const* argv);

// SIGTERM and SIGINT end the event loop like closing the last window does,
// so a session that ends or a Ctrl-C still closes the devices and writes the
// run's log. Call once the application object exists.
void QuitOnTerminationSignals(QCoreApplication& app);

// For a later instance's request to show the window: top-level windows that
// Qt still counts as shown but that were unmapped behind its back (any X
// client can withdraw a window) are mapped again. Showing, raising and
// activating stay with the QML.
void MapWithdrawnWindows();

} // namespace StartUp
