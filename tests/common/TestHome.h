#pragma once

class QTemporaryDir;

namespace Testing {

// Points HOME and the XDG folders into `home`, so logs, saved files and
// looked-up user folders never touch the real user's. False when the folder
// could not be made.
bool UsePrivateHome(const QTemporaryDir& home);

} // namespace Testing
