/*
 * Tests the device layer: instance ids from InstanceId::Create, the shared null device,
 * DeviceProxy's setDevice and resetImpl, and passing a device handle across threads. Each proxy
 * test sets a device first and only then attaches a ProxyRecorder. The recorder therefore sees
 * just the signals of the step under test, in the order they fire, together with what getDevice
 * returned at that moment.
 */
#include "DeviceProxy.h"
#include "DeviceMetaTypes.h"
#include "NullDeviceImpl.h"
#include "fake/FakeDeviceImpl.h"
#include "fake/FakeLumoraDeviceImpl.h"
#include "fake/FakeZephyraDeviceImpl.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Devices;

namespace {

// Records the proxy's signals in order, with the device visible at each.
struct ProxyRecorder
{
    explicit ProxyRecorder(DeviceProxy& proxy)
    {
        // Reading getDevice inside the handler shows which device the proxy holds when each signal
        // fires, so a test can check that lost still reports the old one.
        QObject::connect(&proxy, &DeviceProxy::deviceLost, [this, &proxy] {
            events.push_back("lost");
            devices.push_back(proxy.getDevice());
        });
        QObject::connect(&proxy, &DeviceProxy::deviceReady, [this, &proxy] {
            events.push_back("ready");
            devices.push_back(proxy.getDevice());
        });
    }
    std::vector<std::string> events;
    std::vector<SharedDeviceImpl> devices;
};

} // namespace

TEST(InstanceIdTest, SequentialIdsDifferByOneAndConcurrentOnesAreDistinct)
{
    FakeDeviceImpl first;
    FakeLumoraDeviceImpl second;
    EXPECT_GE(first.getInstanceId(), 1u);
    // Ids follow creation order, so two devices built one after the other differ by exactly one.
    EXPECT_EQ(second.getInstanceId(), first.getInstanceId() + 1);

    constexpr int kThreads = 4, kPerThread = 500;
    std::vector<std::vector<uint64_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i)
                ids[t].push_back(InstanceId::Create());
        });
    for (auto& thread : threads)
        thread.join();
    std::set<uint64_t> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    // 4 threads times 500 ids is 2000; a duplicate anywhere would shrink the set below that.
    EXPECT_EQ(all.size(), size_t(kThreads * kPerThread));
    // Even the smallest concurrent id exceeds the second device's, so ids keep rising.
    EXPECT_GT(*all.begin(), second.getInstanceId());
}

TEST(NullDeviceTest, OneSharedInvalidDeviceWithoutModelInterfaces)
{
    SharedDeviceImpl a = NullDeviceImpl::GetSharedInstance();
    SharedDeviceImpl b = NullDeviceImpl::GetSharedInstance();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_FALSE(a->isValid());
    EXPECT_EQ(a->getCategory(), DeviceCategory::None);
    EXPECT_EQ(a->getDeviceType(), DeviceType::None);
    EXPECT_EQ(a->getOrvixDevice(), nullptr);
    EXPECT_EQ(a->getLumoraDevice(), nullptr);
    EXPECT_EQ(a->getZephyraDevice(), nullptr);
}

TEST(DeviceProxyTest, StartsOnTheNullDevice)
{
    DeviceProxy proxy;
    EXPECT_EQ(proxy.getDevice().get(), NullDeviceImpl::GetSharedInstance().get());
    EXPECT_EQ(proxy.getCategory(), DeviceCategory::None);
    EXPECT_EQ(proxy.getDeviceType(), DeviceType::None);
    EXPECT_EQ(proxy.getInstanceId(), NullDeviceImpl::GetSharedInstance()->getInstanceId());
}

TEST(DeviceProxyTest, EmptyPointerIsRefusedSilently)
{
    DeviceProxy proxy;
    SharedDeviceImpl fake = std::make_shared<FakeZephyraDeviceImpl>();
    ASSERT_TRUE(proxy.setDevice(fake));
    ProxyRecorder recorder(proxy);

    EXPECT_FALSE(proxy.setDevice(SharedDeviceImpl()));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(proxy.getDevice(), fake);
}

TEST(DeviceProxyTest, SameDeviceAgainIsANoOp)
{
    DeviceProxy proxy;
    SharedDeviceImpl fake = std::make_shared<FakeLumoraDeviceImpl>();
    ASSERT_TRUE(proxy.setDevice(fake));
    ProxyRecorder recorder(proxy);

    // An aliasing handle to the same object: equal id, other control block.
    SharedDeviceImpl alias(std::shared_ptr<void>(), fake.get());
    EXPECT_TRUE(proxy.setDevice(alias));
    EXPECT_TRUE(proxy.setDevice(fake));
    EXPECT_TRUE(recorder.events.empty());
    // The held pointer was not replaced by the alias.
    EXPECT_EQ(fake.use_count(), 2);
}

TEST(DeviceProxyTest, NewDeviceEmitsLostWithOldDeviceThenReadyWithNew)
{
    DeviceProxy proxy;
    SharedDeviceImpl first = std::make_shared<FakeDeviceImpl>();
    SharedDeviceImpl second = std::make_shared<FakeZephyraDeviceImpl>();
    ASSERT_TRUE(proxy.setDevice(first));
    ProxyRecorder recorder(proxy);

    std::weak_ptr<IDeviceImpl> weakFirst = first;
    // After this reset the proxy's handle is the only strong one, so the old device lives only as
    // long as the proxy keeps it.
    first.reset();
    EXPECT_TRUE(proxy.setDevice(second));
    ASSERT_EQ(recorder.events, (std::vector<std::string>{"lost", "ready"}));
    EXPECT_EQ(recorder.devices[0].get(), weakFirst.lock().get());
    EXPECT_EQ(recorder.devices[1], second);
    // The recorder's copy would keep the old device alive, so it is dropped before checking that
    // the weak pointer expired.
    recorder.devices.clear();
    // The proxy released the old device.
    EXPECT_TRUE(weakFirst.expired());
    EXPECT_EQ(proxy.getDeviceType(), DeviceType::Zephyra);
    EXPECT_EQ(proxy.getCategory(), DeviceCategory::Simulated);
    EXPECT_EQ(proxy.getInstanceId(), second->getInstanceId());
}

TEST(DeviceProxyTest, NullDeviceEmitsOnlyLost)
{
    DeviceProxy proxy;
    ASSERT_TRUE(proxy.setDevice(std::make_shared<FakeLumoraDeviceImpl>()));
    ProxyRecorder recorder(proxy);

    proxy.resetImpl();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"lost"}));
    EXPECT_EQ(proxy.getCategory(), DeviceCategory::None);
    EXPECT_EQ(proxy.getDeviceType(), DeviceType::None);
    EXPECT_EQ(proxy.getDevice()->getLumoraDevice(), nullptr);

    recorder.events.clear();
    // The null instance is already held, so it counts as the same device and succeeds without a
    // signal.
    EXPECT_TRUE(proxy.setDevice(NullDeviceImpl::GetSharedInstance()));
    EXPECT_TRUE(recorder.events.empty());
}

namespace {
// Q_OBJECT in a source file needs its moc output, which the include at the end of this file pulls
// in.
class HandleSender : public QObject
{
    Q_OBJECT
signals:
    void deviceArrived(Devices::SharedDeviceImpl device);
};
} // namespace

TEST(DeviceMetaTypesTest, DeviceHandleTravelsThroughQueuedConnection)
{
    Devices::RegisterMetaTypes();
    // QMetaType::type returns 0 for an unknown name. A non-zero id shows the handle type is
    // registered, which queued connections need to copy the argument.
    ASSERT_NE(QMetaType::type("Devices::SharedDeviceImpl"), 0);

    HandleSender sender;
    QObject receiver;
    SharedDeviceImpl received;
    QObject::connect(&sender, &HandleSender::deviceArrived, &receiver,
                     [&received](Devices::SharedDeviceImpl device) { received = device; }, Qt::QueuedConnection);
    SharedDeviceImpl sent = std::make_shared<FakeDeviceImpl>();
    // Across threads, a queued emit is posted as an event to the receiver's thread, so received
    // stays empty until events are processed here.
    std::thread worker([&sender, sent] { emit sender.deviceArrived(sent); });
    worker.join();
    EXPECT_FALSE(received);
    QCoreApplication::processEvents();
    EXPECT_EQ(received, sent);
}

#include "DeviceProxyTest.moc"
