#include <QCoreApplication>
#include <gtest/gtest.h>

#ifdef QUARNEL_HAVE_FOUNDATION
#include "Utils.h"
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
#ifdef QUARNEL_HAVE_FOUNDATION
    Utils::SetUpMainThread();
#endif
    return RUN_ALL_TESTS();
}
