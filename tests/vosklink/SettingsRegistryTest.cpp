// Settings defaults and switches, the diagnostic print gate, and the
// accessory registry's lookups and removal.

#include "VoskTestSupport.h"

using namespace VoskLink;

// Each test gets a fresh Globals installed as the process state, an empty registry and a captured
// console. TearDown undoes all of these.
class VoskSettings : public VoskTest::VoskFixture {};

TEST_F(VoskSettings, Defaults)
{
    // A Globals built directly here, apart from the fixture's installed settings, so that its
    // constructor defaults can be read.
    Globals g;
    EXPECT_EQ(g.version, "0.0");
    EXPECT_EQ(g.status, OperatingState::NotInitialized);
    EXPECT_EQ(g.accessoryTech, AccessoryTech::SingleFirmware);
    EXPECT_EQ(g.btldrType, BtldrType::Vosk2);
    EXPECT_EQ(g.activeBtldr, "Vosk2BtLdr");
    EXPECT_FALSE(g.debug);
    EXPECT_EQ(g.dockType, DockType::All);
    EXPECT_EQ(g.chunkSize, 128u);
    EXPECT_TRUE(g.banks().empty());
    EXPECT_EQ(g.reuseSection, ImageType::None);
    EXPECT_EQ(g.moduleId, 0x43);
    EXPECT_EQ(g.activeAccessory, 0);
    EXPECT_FLOAT_EQ(g.tunnelDelay, 0.0f);
    EXPECT_TRUE(g.tunnelEnabled);
    // sequenceNumber is atomic, hence load(). The counter starts at 10.
    EXPECT_EQ(g.sequenceNumber.load(), 10u);
    EXPECT_EQ(g.busProtocol, "Vosk");
    EXPECT_EQ(g.vendorId, 0x170Du);
    EXPECT_EQ(g.deviceId, 0u);
    EXPECT_EQ(g.tunnelRequestPID, 0x91);
    EXPECT_EQ(g.tunnelResponsePID, 0x92);
    EXPECT_FALSE(g.queueSetCurrent);
    EXPECT_EQ(g.usbEnumerationWaitTime, 0u);
    EXPECT_TRUE(g.usbIds2Connect.empty());
    // Two distinct process-wide objects.
    EXPECT_EQ(Globals::sharedInstance(), Globals::sharedInstance());
    // sharedInstance() returns the same pointer on every call. state() returns the object the
    // fixture installed with setState, which is a different object.
    EXPECT_NE(Globals::sharedInstance(), state());
}

TEST_F(VoskSettings, SetEnvSwitches)
{
    Globals g;
    // LowBusSpeed on halves the chunk size, from 128 to 64.
    setEnv(g, Settings::LowBusSpeed, true);
    EXPECT_EQ(g.chunkSize, 64u);
    // A value that neither switch position would set, so the next call shows whether switching off
    // restores a stored value or writes a fixed one.
    g.chunkSize = 100;
    setEnv(g, Settings::LowBusSpeed, false);
    EXPECT_EQ(g.chunkSize, 128u); // back to 128, not to the previous value
    setEnv(g, Settings::Msg, true);
    EXPECT_TRUE(g.debug);
    setEnv(g, Settings::AutoImageUpdate, true);
    EXPECT_TRUE(g.autoImageUpdate);
    setEnv(g, Settings::QueueSetCurrent, true);
    EXPECT_TRUE(g.queueSetCurrent);
    // These three settings are called with a text argument. The check below shows that they leave
    // the flags set above untouched.
    for (Settings s : {Settings::Env, Settings::Warn, Settings::Error})
        setEnv(g, s, false, "ignored");
    EXPECT_TRUE(g.debug && g.autoImageUpdate && g.queueSetCurrent);
}

TEST_F(VoskSettings, SequenceNumbersWrap)
{
    Globals g;
    // takeSequenceNumber returns the current value and then increments it, giving 10 and then 11.
    EXPECT_EQ(g.takeSequenceNumber(), 10u);
    EXPECT_EQ(g.takeSequenceNumber(), 11u);
    g.sequenceNumber = 0xFFFFFFFFu;
    // At the largest 32-bit value the counter returns that value and then wraps, so the next call
    // returns 0.
    EXPECT_EQ(g.takeSequenceNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(g.takeSequenceNumber(), 0u);
}

TEST_F(VoskSettings, DiagnosticLinesOnlyWhileDebugIsOn)
{
    // The fixture's settings start with debug off, so neither kind of print reaches the console.
    diagPrint("hidden");
    dbgPrint({dbgType::Show, std::string("also hidden")});
    EXPECT_EQ(consoleText(), "");

    settings->debug = true;
    diagPrint("shown");
    // With a single item, " " and "|" yield "item|": no separator appears and no newline is added.
    dbgPrint({dbgType::Show, std::string("item")}, " ", "|");
    // A Warning item and a Show item without text add nothing to the console, as the expected text
    // shows.
    dbgPrint({dbgType::Warning, std::string("warning")});
    dbgPrint({dbgType::Show});
    EXPECT_EQ(consoleText(), "shown\nitem|");

    // The gate follows the process-wide settings object.
    auto other = std::make_shared<Globals>();
    // The replacement has debug off, so "gone" is suppressed even though the fixture's object
    // still has debug on.
    setState(other);
    diagPrint("gone");
    EXPECT_EQ(consoleText(), "shown\nitem|");
}

class VoskRegistry : public VoskTest::VoskFixture {
protected:
    // A USB entry whose HID record holds the given device, plus an empty AccessoryInfo that the
    // matching tests fill in.
    static std::shared_ptr<InternalAccessory> usbEntry(const HidDeviceRef& device)
    {
        auto e = std::make_shared<InternalAccessory>();
        e->transport = Transport::Usb;
        e->hidAccessory = std::make_shared<HidAccessory>();
        e->hidAccessory->device = device;
        e->accessory = std::make_shared<AccessoryInfo>();
        return e;
    }
    // A tunnelled entry: primaryLink names the accessory it is reached through, and the remote
    // record carries the id.
    static std::shared_ptr<InternalAccessory> remoteEntry(uint8_t id, uint8_t primary)
    {
        auto e = std::make_shared<InternalAccessory>();
        e->tunnelHeader = Bytes{0x44};
        e->primaryLink = primary;
        e->remoteAccessory = std::make_shared<RemoteAccessory>();
        e->remoteAccessory->accessoryId = id;
        return e;
    }
    // The deleter casts back to int*, so the int allocated here is freed as the type it was
    // created with.
    static HidDeviceRef device()
    {
        // Opaque handles: any distinct objects serve as devices here.
        return std::shared_ptr<HidDevice>(reinterpret_cast<HidDevice*>(new int(0)),
                                          [](HidDevice* p) { delete reinterpret_cast<int*>(p); });
    }
};

TEST_F(VoskRegistry, RemoveByIdTakesItsRemotesAlong)
{
    // Remotes 6 and 8 hang off 5, while 7 points at 9, which is never registered.
    addAccessory(5, usbEntry(device()));
    addAccessory(6, remoteEntry(6, 5));
    addAccessory(7, remoteEntry(7, 9));
    addAccessory(8, remoteEntry(8, 5));
    settings->activeAccessory = 5;

    // getRemotes collects the ids whose primaryLink is 5, here 6 and 8, in ascending order.
    EXPECT_EQ(getRemotes(5), (std::vector<uint8_t>{6, 8}));
    // No device and id 0 match nothing: the call returns 0 and all four entries stay.
    EXPECT_EQ(remove(nullptr, 0), 0);
    EXPECT_EQ(accessoryList().size(), 4u);

    // Removing 5 also drops its remotes 6 and 8, leaving only 7. The call returns the removed id.
    EXPECT_EQ(remove(nullptr, 5), 5);
    EXPECT_EQ(accessoryList().size(), 1u);
    EXPECT_TRUE(findAccessory(7));
    EXPECT_EQ(settings->activeAccessory, 5); // not empty yet

    // Emptying the registry resets activeAccessory to 0, even though the id removed (7) was not
    // the active one.
    EXPECT_EQ(remove(nullptr, 7), 7);
    EXPECT_TRUE(accessoryList().empty());
    EXPECT_EQ(settings->activeAccessory, 0);
}

TEST_F(VoskRegistry, RemoveByDeviceFindsTheUsbEntry)
{
    auto devA = device();
    auto devB = device();
    addAccessory(1, usbEntry(devA));
    addAccessory(2, usbEntry(devB));
    auto probe = std::make_shared<HidAccessory>();
    probe->device = devB;
    // With id 0, removal looks for the USB entry whose device equals the probe's device: devB
    // belongs to entry 2.
    EXPECT_EQ(remove(probe, 0), 2);
    probe->device = device();
    // A device registered under no entry removes nothing, returns 0 and leaves entry 1 in place.
    EXPECT_EQ(remove(probe, 0), 0);
    EXPECT_TRUE(findAccessory(1));

    // Two absent devices count as the same device.
    auto noDevice = usbEntry(nullptr);
    addAccessory(3, noDevice);
    // getIdFrom returns a set of ids. A new HidAccessory has no device, so it matches entry 3
    // (null device) but not entry 1.
    EXPECT_EQ(getIdFrom(std::make_shared<HidAccessory>()).count(3), 1u);
    EXPECT_EQ(getIdFrom(std::make_shared<HidAccessory>()).count(1), 0u);
}

TEST_F(VoskRegistry, MatchesComparesEveryIdentificationString)
{
    auto e = usbEntry(device());
    e->accessory->name = "Lumora";
    e->accessory->serialNumber = "S1";
    e->accessory->modelNumber = "M";
    e->accessory->manufacturer = "Tessaly";
    e->accessory->firmwareRev = "1.2.3";
    e->accessory->hardwareRev = "0.0.1";
    // The entry carries all six identification strings that matches() compares.
    addAccessory(4, e);

    HidAccessory hid;
    hid.name = "Lumora";
    hid.serialNumber = "S1";
    hid.modelNumber = "M";
    hid.manufacturer = "Tessaly";
    hid.firmwareRev = "1.2.3";
    hid.hardwareRev = "0.0.1";
    // When all six strings are equal, matches returns the entry's id, 4. A single differing
    // string, firmwareRev here, gives 0.
    EXPECT_EQ(matches(hid), 4);
    hid.firmwareRev = "1.2.4";
    EXPECT_EQ(matches(hid), 0);
}

TEST_F(VoskRegistry, UsbIdsAndModuleChains)
{
    auto dev = device();
    // setUsbDevice maps id 3 to the device, and insertUsbDevId marks id 3 as taken.
    setUsbDevice(3, dev);
    insertUsbDevId(3);
    EXPECT_EQ(getUsbId(dev), 3);
    // A device never mapped yields 0.
    EXPECT_EQ(getUsbId(device()), 0);
    EXPECT_EQ(usbDevIdSet().count(3), 1u);

    auto e = remoteEntry(9, 1);
    e->moduleIdChain = Bytes{0x40, 0x44};
    addAccessory(9, e);
    // The full chain 0x40, 0x44 finds accessory 9, while the prefix 0x40 alone finds nothing, so
    // whole chains are compared.
    EXPECT_EQ(match(Bytes{0x40, 0x44}).count(9), 1u);
    EXPECT_TRUE(match(Bytes{0x40}).empty());
}
