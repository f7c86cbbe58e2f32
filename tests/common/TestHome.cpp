/*
 * Points HOME and the three XDG base folders into the temporary folder, so code run by a test
 * reads and writes only below it.
 */
#include "TestHome.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdlib>

namespace Testing {

bool UsePrivateHome(const QTemporaryDir& home)
{
    if (!home.isValid())
        return false;
    const QByteArray root = home.path().toLocal8Bit();
    // An overwrite flag of 1 replaces any value the environment already holds.
    setenv("HOME", root.constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    return true;
}

} // namespace Testing
