#include "DbusSim.h"
#include "Mailbox.h"
#include "mac/MacAppExtensions.h"

#include <QDBusConnection>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

QString UniqueKey()
{
    // A fresh UUID for each call keeps segments apart from other tests and from segments left
    // behind by earlier runs.
    return QStringLiteral("QUARNEL_TEST_EXT_") + QUuid::createUuid().toString(QUuid::Id128);
}

constexpr int kWaitMs = 60000; // a failure bound only

// The stand-in's own copy of a lock may outlive its reply for a moment, so
// a release is waited for.
bool AllReleased(const DbusSim::LogindService& logind)
{
    // qWaitFor keeps processing events while it polls, and gives false once kWaitMs passes.
    return QTest::qWaitFor([&] { return logind.held() == 0; }, kWaitMs);
}

// memcpy reads the word without alignment or aliasing trouble. The segment must exist, so callers
// check for null first.
uint32_t Word(Platform::AppExtensions& extensions)
{
    uint32_t word;
    std::memcpy(&word, extensions.accessMemoryData(), sizeof word);
    return word;
}

TEST(AppExtensions, PollActsOnlyOnTheOpenRequest)
{
    // The word written into the segment, whether a poll should emit sigOpenWindow, and the word
    // expected after that poll.
    struct Case
    {
        uint32_t word;
        bool opens;
        uint32_t after;
    };
    const Case cases[] = {
        {0, false, 0},
        {1, true, 0},
        {2, false, 2},
        {0xFFFFFFFFu, false, 0xFFFFFFFFu},
        {0x01000000u, false, 0x01000000u}, // 1 in the other byte order
    };
    Mailbox extensions(UniqueKey());
    ASSERT_NE(extensions.accessMemoryData(), nullptr);
    EXPECT_EQ(Word(extensions), 0u); // a new mailbox asks nothing
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Writes straight into the segment, as another process would.
        std::memcpy(extensions.accessMemoryData(), &c.word, sizeof c.word);
        // A new spy for each case, so the count covers this one poll.
        QSignalSpy opened(&extensions, &Platform::AppExtensions::sigOpenWindow);
        extensions.readMemory();
        EXPECT_EQ(opened.count(), c.opens ? 1 : 0);
        EXPECT_EQ(Word(extensions), c.after);
    }
}

TEST(AppExtensions, ForeignSegmentTooSmallForTheWordIsNotUsed)
{
    const QString key = UniqueKey();
    QSharedMemory foreign(key);
    ASSERT_TRUE(foreign.create(2));
    // Both bytes are set, so any write by the mailbox would show up in the checks below.
    std::memset(foreign.data(), 1, 2);

    Mailbox extensions(key);
    EXPECT_EQ(extensions.accessMemoryData(), nullptr);
    QSignalSpy opened(&extensions, &Platform::AppExtensions::sigOpenWindow);
    // With no usable segment, every entry point must do nothing.
    extensions.showRunningApp();
    extensions.readMemory();
    extensions.listen(true);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(static_cast<const char*>(foreign.data())[0], 1);
    EXPECT_EQ(static_cast<const char*>(foreign.data())[1], 1);
}

TEST(AppExtensions, ActivityHoldsOneSleepInhibitorFromFirstBeginToLastEnd)
{
    DbusSim::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
    DbusSim::LogindService logind(bus.address());
    ASSERT_TRUE(logind.registered());
    const QString connection = QStringLiteral("activity-test");
    {
        // The connection is named so it can be dropped at 120, after the inner scope has destroyed
        // the extensions object.
        Platform::MacAppExtensions extensions(UniqueKey(), QDBusConnection::connectToBus(bus.address(), connection));
        EXPECT_TRUE(extensions.areAnimationsEnabled());

        extensions.beginActivity();
        extensions.beginActivity();
        // Two begins, and still only one inhibitor is taken.
        ASSERT_EQ(logind.inhibitors().size(), 1);
        const DbusSim::LogindStandIn::Inhibitor taken = logind.inhibitors().at(0);
        EXPECT_EQ(taken.what, QStringLiteral("sleep:idle"));
        EXPECT_EQ(taken.why, QStringLiteral("important job"));
        EXPECT_EQ(taken.mode, QStringLiteral("block"));
        EXPECT_FALSE(taken.who.isEmpty());
        EXPECT_EQ(logind.held(), 1);

        extensions.endActivity();
        // One begin is still open, so the inhibitor stays held.
        EXPECT_EQ(logind.held(), 1);
        extensions.endActivity();
        EXPECT_TRUE(AllReleased(logind));
        // One end too many changes nothing, and the count is not left below
        // zero: the next begin takes a new inhibitor.
        extensions.endActivity();
        EXPECT_EQ(logind.inhibitors().size(), 1);
        extensions.beginActivity();
        EXPECT_EQ(logind.inhibitors().size(), 2);
        EXPECT_EQ(logind.held(), 1);
        extensions.endActivity();
        EXPECT_TRUE(AllReleased(logind));
    }
    QDBusConnection::disconnectFromBus(connection);
}

TEST(AppExtensions, ActivityWithoutLogindIsStillCounted)
{
    DbusSim::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
    const QString connection = QStringLiteral("activity-late-logind");
    {
        // No logind is registered yet, so the first begin only raises the count to 1.
        Platform::MacAppExtensions extensions(UniqueKey(), QDBusConnection::connectToBus(bus.address(), connection));
        // No logind yet: nothing is held, but the begin counts.
        extensions.beginActivity();
        DbusSim::LogindService logind(bus.address());
        ASSERT_TRUE(logind.registered());
        extensions.beginActivity(); // nested: no new inhibitor
        EXPECT_EQ(logind.inhibitors().size(), 0);
        extensions.endActivity();
        extensions.endActivity();
        // Back to zero: the next activity asks logind.
        extensions.beginActivity();
        // The count went from 1 to 2 and back to 0 without asking logind. This begin starts from
        // 0, so it is the first one to take an inhibitor.
        EXPECT_EQ(logind.inhibitors().size(), 1);
        extensions.endActivity();
        EXPECT_TRUE(AllReleased(logind));
    }
    QDBusConnection::disconnectFromBus(connection);
}

} // namespace
