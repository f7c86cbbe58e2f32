// The Bluetooth LE transport, driven through a scripted central.

#include "BLESessionController.h"

#include "UsbTestSupport.h"

#include <gmock/gmock.h>

using namespace VoskLink;
using namespace VoskTest;

namespace {

// Records what the transport asks of the central; the test plays the
// central's callbacks on the transport directly.
class FakeBleCentral : public BleCentral {
public:
    // One recorded call to writeValue: the target characteristic, the bytes, and whether a
    // response was asked for.
    struct Write {
        BleCharacteristicRef characteristic;
        Bytes value;
        bool withResponse;
    };

    // Reports initialState to the new delegate at once, so a test picks the power state before
    // initBle installs the transport as delegate.
    void setDelegate(std::weak_ptr<BleCentralDelegate> d) override
    {
        delegate = d;
        if (auto locked = d.lock())
            locked->centralManagerDidUpdateState(initialState);
    }
    void scanForPeripherals(const std::vector<std::string>& uuids) override { scans.push_back(uuids); }
    void stopScan() override { ++stopScans; }
    void connect(const BlePeripheralRef& p) override { connects.push_back(p); }
    void discoverServices(const BlePeripheralRef& p) override { serviceDiscoveries.push_back(p); }
    void discoverCharacteristics(const BlePeripheralRef&, const BleServiceRef& s) override
    {
        characteristicDiscoveries.push_back(s);
    }
    void readValue(const BlePeripheralRef&, const BleCharacteristicRef& c) override { reads.push_back(c); }
    void writeValue(const BlePeripheralRef&, const BleCharacteristicRef& c, const Bytes& v, bool r) override
    {
        writes.push_back({c, v, r});
    }
    // Only enabling is recorded, so notifying lists the characteristics the transport subscribed
    // to.
    void setNotifyValue(const BlePeripheralRef&, const BleCharacteristicRef& c, bool on) override
    {
        if (on)
            notifying.push_back(c);
    }

    int initialState = PoweredOn;
    std::weak_ptr<BleCentralDelegate> delegate;
    std::vector<std::vector<std::string>> scans;
    int stopScans = 0;
    std::vector<BlePeripheralRef> connects, serviceDiscoveries;
    std::vector<BleServiceRef> characteristicDiscoveries;
    std::vector<BleCharacteristicRef> reads, notifying;
    std::vector<Write> writes;
};

// Installs a factory that hands every transport the same fake central, so the test can inspect its
// records and call the transport's delegate methods directly.
class BleTest : public UsbFixture {
protected:
    void SetUp() override
    {
        UsbFixture::SetUp();
        central = std::make_shared<FakeBleCentral>();
        setBleCentralFactory([this] { return central; });
        ble = std::make_shared<BleSessionController>();
    }
    void TearDown() override
    {
        // Clearing the factory stops a later test from reaching this fixture's central through the
        // captured this.
        setBleCentralFactory({});
        UsbFixture::TearDown();
    }

    static BleCharacteristicRef characteristic(const std::string& uuid)
    {
        // The characteristic starts with no value; deliver sets one before it plays an update.
        return std::make_shared<BleCharacteristic>(BleCharacteristic{uuid, std::nullopt});
    }

    // Runs the connection road up to known characteristics.
    BlePeripheralRef connectAccessory()
    {
        // Plays the whole connection road: init, scan, an advertisement with the service UUID and
        // the preferred name, connect, and one service carrying all five known characteristics so
        // that every channel accessor is set.
        ble->initBle("Lumora-01");
        ble->startDiscovery();
        auto peripheral = std::make_shared<BlePeripheral>();
        peripheral->identifier = "p1";
        ble->didDiscoverPeripheral(peripheral, {std::vector<std::string>{ble->Vosk2Uuid}, "Lumora-01"}, -40);
        ble->didConnectPeripheral(peripheral);
        auto service = std::make_shared<BleService>();
        service->uuid = ble->vosk2Service;
        for (const auto& uuid : {ble->accryInfo, ble->writePipe, ble->readPipe, ble->notifyPipe, ble->flashPipe})
            service->characteristics.push_back(characteristic(uuid));
        peripheral->services = {service};
        ble->didDiscoverServices(peripheral, std::nullopt);
        ble->didDiscoverCharacteristics(peripheral, service, std::nullopt);
        return peripheral;
    }

    // Sets the characteristic's value, then reports an update without error, the way the central
    // does after a read or a notification.
    void deliver(const BlePeripheralRef& p, const BleCharacteristicRef& c, const Bytes& value)
    {
        c->value = value;
        ble->didUpdateValue(p, c, std::nullopt);
    }

    std::shared_ptr<FakeBleCentral> central;
    std::shared_ptr<BleSessionController> ble;
};

TEST_F(BleTest, WithoutACentralNothingIsEverFound)
{
    // An empty factory leaves the transport without a central. Calls still return true, but
    // nothing is inited, the absence is logged, and no peripheral is ever listed.
    setBleCentralFactory({});
    ble->initBle("Lumora-01");
    EXPECT_TRUE(ble->startDiscovery());
    EXPECT_FALSE(ble->inited());
    EXPECT_TRUE(ble->startScan());
    EXPECT_TRUE(log->contains("BLE: no Bluetooth LE central on this platform"));
    EXPECT_TRUE(ble->discPeripheral().empty());
}

TEST_F(BleTest, ScanStartsOncePoweredOnAndConnectsOnlyThePreferredName)
{
    // The central is powered off when the delegate is installed, so startDiscovery must wait for
    // the state change before it scans.
    central->initialState = BleCentral::PoweredOff;
    ble->initBle("Lumora-01");
    EXPECT_EQ(ble->preferredAccessory(), "Lumora-01");
    EXPECT_TRUE(ble->startDiscovery());
    EXPECT_TRUE(central->scans.empty());
    ble->centralManagerDidUpdateState(BleCentral::PoweredOn);
    ASSERT_EQ(central->scans.size(), 1u);
    // The scan is filtered on the single service UUID.
    EXPECT_EQ(central->scans[0], std::vector<std::string>{ble->Vosk2Uuid});

    auto other = std::make_shared<BlePeripheral>();
    // A peripheral with another name is listed but not connected; one with no name at all is not
    // listed, which leaves one entry.
    ble->didDiscoverPeripheral(other, {std::nullopt, "Someone-Else"}, -60);
    ble->didDiscoverPeripheral(std::make_shared<BlePeripheral>(), {std::nullopt, std::nullopt}, -60);
    EXPECT_EQ(ble->discPeripheral().size(), 1u);
    EXPECT_TRUE(central->connects.empty());
    EXPECT_EQ(central->stopScans, 0);

    auto ours = std::make_shared<BlePeripheral>();
    // Only the preferred name is selected and connected, and the scan is stopped once for it.
    ble->didDiscoverPeripheral(ours, {std::nullopt, "Lumora-01"}, -40);
    EXPECT_EQ(ble->selectedPeripheral(), ours);
    EXPECT_THAT(central->connects, ::testing::ElementsAre(ours));
    EXPECT_EQ(central->stopScans, 1);
}

TEST_F(BleTest, CharacteristicsAreFoundOnTheLastServiceAndAllNotify)
{
    ble->initBle("Lumora-01");
    auto peripheral = std::make_shared<BlePeripheral>();
    ble->didDiscoverPeripheral(peripheral, {std::nullopt, "Lumora-01"}, -40);
    ble->didConnectPeripheral(peripheral);
    ASSERT_EQ(central->serviceDiscoveries.size(), 1u);

    // An error on service discovery starts no characteristic discovery.
    ble->didDiscoverServices(peripheral, std::string("gatt failure"));
    EXPECT_TRUE(central->characteristicDiscoveries.empty());

    auto first = std::make_shared<BleService>();
    auto last = std::make_shared<BleService>();
    last->characteristics = {characteristic("6bcebee1-fcf8-4ed7-88c6-b41c1f240b86"), characteristic(ble->readPipe),
                             characteristic("0000FFFF-0000-1000-8000-00805F9B34FB"), characteristic(ble->flashPipe)};
    // Of two services, only the last is asked for its characteristics.
    peripheral->services = {first, last};
    ble->didDiscoverServices(peripheral, std::nullopt);
    ASSERT_EQ(central->characteristicDiscoveries.size(), 1u);
    EXPECT_EQ(central->characteristicDiscoveries[0], last);

    // Characteristics are assigned by UUID. The unknown one is ignored, and with no write pipe
    // present the write channel stays empty. Only the info characteristic is read, but
    // notifications are turned on for all four characteristics of the service.
    ble->didDiscoverCharacteristics(peripheral, last, std::nullopt);
    EXPECT_EQ(ble->infoChannel(), last->characteristics[0]);
    EXPECT_EQ(ble->readChannel(), last->characteristics[1]);
    EXPECT_EQ(ble->flashChannel(), last->characteristics[3]);
    EXPECT_FALSE(ble->writeChannel());
    EXPECT_THAT(central->reads, ::testing::ElementsAre(last->characteristics[0]));
    EXPECT_EQ(central->notifying.size(), 4u);
}

TEST_F(BleTest, InformationExchangeYieldsTheMtu)
{
    auto p = connectAccessory();
    auto info = ble->infoChannel();
    // Built with an explicit length so that the embedded NUL stays part of the 11 bytes.
    const std::string text("Lumora\0v1.2", 11);
    // A type-0 information message. The transport answers on the same characteristic with a 4-byte
    // type-1 message, written without response.
    deliver(p, info, cat(hex("00 00 00 00"), Bytes(text.begin(), text.end())));
    ASSERT_EQ(central->writes.size(), 1u);
    EXPECT_EQ(central->writes[0].characteristic, info);
    EXPECT_EQ(central->writes[0].value, hex("01 00 00 00"));
    EXPECT_FALSE(central->writes[0].withResponse);

    // Ignored: unknown type, too short, an MTU that carries no data.
    for (const char* reply : {"07 00 00 00 B9 00 00 00", "01 00 00", "01 00 00 00 B9 00", "01 00 00 00 02 00 00 00"}) {
        SCOPED_TRACE(reply);
        deliver(p, info, hex(reply));
        // 23 is the default MTU, and each ignored reply leaves it in place.
        EXPECT_EQ(ble->mtu(), 23u);
    }
    EXPECT_TRUE(posted("BleReadyNotification").empty());

    // The MTU is read little-endian from bytes 4..7, so B9 00 00 00 is 185; the ready notification
    // then goes out once.
    deliver(p, info, hex("01 00 00 00 B9 00 00 00"));
    EXPECT_EQ(ble->mtu(), 185u);
    EXPECT_EQ(posted("BleReadyNotification").size(), 1u);
}

TEST_F(BleTest, ReadCharacteristicValuesGoToTheSession)
{
    auto p = connectAccessory();
    // Only values on the read channel are posted as data; values on the notify and write channels
    // are not.
    deliver(p, ble->readChannel(), hex("08 40 04 00 12"));
    deliver(p, ble->notifyChannel(), hex("AA"));
    deliver(p, ble->writeChannel(), hex("BB"));
    auto data = posted("BleDataNotification");
    ASSERT_EQ(data.size(), 1u);
    ASSERT_TRUE(data[0].get<Bytes>("data"));
    EXPECT_EQ(*data[0].get<Bytes>("data"), hex("08 40 04 00 12"));

    ble->readChannel()->value = hex("01");
    // A value update that carries an error is dropped, even though the characteristic holds a
    // value.
    ble->didUpdateValue(p, ble->readChannel(), std::string("read failed"));
    EXPECT_EQ(posted("BleDataNotification").size(), 1u);

    // A disconnect is reported as streams down.
    ble->didDisconnectPeripheral(p, std::nullopt);
    EXPECT_EQ(posted("StreamsDownNotification").size(), 1u);
}

// One flash run: the MTU to announce, the image size, and the image bytes expected in each block.
struct FlashCase {
    const char* name;
    uint32_t mtu;
    size_t imageSize;
    std::vector<size_t> blockData; // image bytes per block, then the end marker
};

class BleFlashTest : public BleTest, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(BleFlashTest, BlocksFollowTheConfirmations)
{
    auto p = connectAccessory();
    const FlashCase& c = GetParam();
    // 23 is the default, so only other MTUs are announced, as a type-1 message with the value in
    // little-endian order.
    if (c.mtu != 23) {
        Bytes reply = hex("01 00 00 00");
        for (int i = 0; i < 4; ++i)
            reply.push_back(static_cast<uint8_t>(c.mtu >> (8 * i)));
        deliver(p, ble->infoChannel(), reply);
    }
    Bytes image(c.imageSize);
    // Bytes follow i * 7 truncated to 8 bits, so a block taken from the wrong offset shows up as
    // different data.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    ble->setFwData(image);
    // Drops the answer to the info message, so only flash writes are counted.
    central->writes.clear();

    ble->updateNextBlock(true);
    // More confirmations are played than writes are expected; the count check below shows that the
    // surplus adds no writes.
    for (size_t i = 0; i < c.blockData.size() + 2; ++i)
        ble->didWriteValue(p, ble->flashChannel(), std::nullopt);

    ASSERT_EQ(central->writes.size(), c.blockData.size() + 1);
    size_t offset = 0;
    for (size_t i = 0; i < c.blockData.size(); ++i) {
        const auto& w = central->writes[i];
        EXPECT_EQ(w.characteristic, ble->flashChannel());
        EXPECT_TRUE(w.withResponse);
        // Each block is 01 01 followed by image bytes, and the run ends with 01 02.
        Bytes expected = {0x01, 0x01};
        expected.insert(expected.end(), image.begin() + offset, image.begin() + offset + c.blockData[i]);
        EXPECT_EQ(w.value, expected) << "block " << i;
        offset += c.blockData[i];
    }
    EXPECT_EQ(central->writes.back().value, hex("01 02"));
}

// Block data is the MTU minus the two prefix bytes. At 185 a 400-byte image goes as 183 + 183 +
// 34; at 23 a 42-byte image goes as 21 + 21; an empty image sends only the end marker.
INSTANTIATE_TEST_SUITE_P(Cases, BleFlashTest,
                         ::testing::Values(FlashCase{"tenBytesDefaultMtu", 23, 10, {10}},
                                           FlashCase{"mtu185", 185, 400, {183, 183, 34}},
                                           FlashCase{"exactBlocks", 23, 42, {21, 21}},
                                           FlashCase{"emptyImage", 23, 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BleTest, FlashWriterStopsWithoutAFlashCharacteristic)
{
    // With no connection there is no flash characteristic, so starting the update writes nothing.
    ble->initBle("Lumora-01");
    ble->setFwData(Bytes(5, 1));
    ble->updateNextBlock(true);
    EXPECT_TRUE(central->writes.empty());
}

} // namespace
