// The main of the tests that run the program's own application object. With
// QUARNEL_TEST_MAIN_MAKES_APP it makes the App for the whole run (the window
// tests); without, each test makes its own from TestArguments().
#include "AppTesting.h"
#include "MetadataInitializer.h"
#include "TestHome.h"
#include "Utils.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Libraries stay loaded until the process ends: the GL driver that Mesa
// loads and unloads again would otherwise leave its leak reports without a
// library name to suppress them by.
extern "C" int dlclose(void*)
{
    return 0;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!Testing::RunOnOwnDisplay(argc, argv))
        return 2;

    QTemporaryDir home;
    if (!Testing::UsePrivateHome(home))
        return 2;

    // What start-up does before it makes the application object.
    MetadataInitializer();
    Utils::SetUpMainThread();
    QCoreApplication::setApplicationName(QStringLiteral("Quarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tessaly"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.126"));

    Testing::SetTestArguments(argc, argv);
#if QUARNEL_TEST_MAIN_MAKES_APP
    QApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
