#include "Utils.h"

#include <gtest/gtest.h>
#include <thread>

TEST(MainThreadMarker, OnlyTheMarkedThreadIsMain)
{
    EXPECT_TRUE(Utils::IsMainThread());
    bool workerSeesMain = true;
    std::thread([&] { workerSeesMain = Utils::IsMainThread(); }).join();
    EXPECT_FALSE(workerSeesMain);
}

TEST(DummyQString, IsOneSharedEmptyString)
{
    EXPECT_TRUE(Utils::GetDummyQString().isEmpty());
    EXPECT_EQ(&Utils::GetDummyQString(), &Utils::GetDummyQString());
}
