// The main of the tests that run the program's own application object. With
// QUARNEL_TEST_MAIN_MAKES_APP it makes the App for the whole run (the window
// tests); without, each test makes its own from TestArguments().
#include "App.h"
#include "AppTesting.h"
#if QUARNEL_TEST_MAIN_MAKES_APP
#include "DbusSim.h"
#endif
#include "MetadataInitializer.h"
#include "SimulatedPlatform.h"
#include "TestHome.h"
#include "Utils.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

// Libraries stay loaded until the process ends. The GL driver that Mesa
// unloads at exit would otherwise leave what its globals still point at
// reported as leaked, by no library that could be named.
extern "C" int dlclose(void*)
{
    return 0;
}

int main(int argc, char** argv)
{
    // Before Google Test takes its options out of the arguments, so that a
    // run again on a display of its own gets them all.
    if (!Testing::RunOnOwnDisplay(argc, argv))
        return 2;
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no application object.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    QTemporaryDir home;
    if (!Testing::UsePrivateHome(home))
        return 2;

    // What start-up does before it makes the application object.
    MetadataInitializer metadata;
    Utils::SetUpMainThread();
    QCoreApplication::setApplicationName(QStringLiteral("Quarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tessaly"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.126"));
    // Update checks stay on this machine: a closed port, unless a test
    // serves them.
    Testing::SetUpdateHosts(QStringLiteral("https://127.0.0.1:1"));

    Testing::SetTestArguments(argc, argv);
#if QUARNEL_TEST_MAIN_MAKES_APP
    // The session bus that Qt and the program reach is this run's own,
    // started before they first look for it; a test may serve desktop
    // services on it.
    if (!DbusSim::PrivateBus::Session().isRunning()) {
        fprintf(stderr, "%s\n", qPrintable(DbusSim::PrivateBus::Session().error()));
        return 2;
    }
    Testing::SimulatedPlatform platform;
    App app(argc, argv, platform.factories());
#endif
    return RUN_ALL_TESTS();
}
