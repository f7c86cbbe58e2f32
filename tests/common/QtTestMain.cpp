#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef QUARNEL_HAVE_FOUNDATION
#include "Utils.h"
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // Every test binary gets a home of its own, so logs, saved files and
    // looked-up user folders never touch the real user's.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toLocal8Bit();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);

    QCoreApplication app(argc, argv);
#ifdef QUARNEL_HAVE_FOUNDATION
    Utils::SetUpMainThread();
#endif
    return RUN_ALL_TESTS();
}
