#include "TestHome.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef QUARNEL_HAVE_FOUNDATION
#include "Utils.h"
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // Every test binary gets a home of its own.
    QTemporaryDir home;
    if (!Testing::UsePrivateHome(home))
        return 2;

    QCoreApplication app(argc, argv);
#ifdef QUARNEL_HAVE_FOUNDATION
    Utils::SetUpMainThread();
#endif
    return RUN_ALL_TESTS();
}
