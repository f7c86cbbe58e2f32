/*
 * Runs the updater the platform factory builds without the vendor's SDK: a start is accepted, then
 * ends as Failed, emitting one status signal on start and one on failure, with the bus stopped and
 * its devices closed, then run again.
 */
#include "IZephyraFwUpdater.h"
#include "PlatformFactories.h"
#include "ZephyraFwDoubles.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Without the vendor's SDK no session opens: the update fails and the bus
// probes again.
TEST(ZephyraFwStandIn, UpdateFailsCleanlyAndTheBusRunsAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("ps_headset.bin"));
    QFile file(image);
    // A real file is written because an updater given a missing image is Failed from creation.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("image") == 5);
    file.close();

    ZephyraFwTest::BusDouble bus;
    auto device = std::make_shared<ZephyraFwTest::ZephyraDouble>();
    auto updater = Platform::CreateZephyraFwUpdater(image, bus);
    QSignalSpy spy(updater.get(), &Platform::IZephyraFwUpdater::sigStatusChanged);
    ASSERT_TRUE(updater->start(device));
    EXPECT_TRUE(QTest::qWaitFor([&] { return updater->getStatus(nullptr) == Platform::IZephyraFwUpdater::Failed; },
                                10000));
    EXPECT_EQ(spy.count(), 2); // started, failed
    EXPECT_EQ(bus.calls, (std::vector<std::string>{"stop(close)", "run"}));
}

} // namespace
