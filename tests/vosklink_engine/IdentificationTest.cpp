// Registration and the identification handlers, fed with reply packets.

#include "EngineTestSupport.h"

#include "platform/HidManager.h"

using namespace VoskTest;

namespace {

// Each test starts after the engine has already seen AccessoryConnected without a record, with the
// recorder emptied, so the assertions see only the calls that the test itself causes.
class IdentificationTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        engine().adminEvent(adminEvent::AccessoryConnected, nullptr);
        recorder->clear();
    }

    // Builds a new HID record on every call, carrying its identification strings, so that two
    // registrations never share one record object.
    static std::shared_ptr<HidAccessory> hidRecord()
    {
        auto hid = std::make_shared<HidAccessory>();
        hid->vendorId = 0x170D;
        hid->productId = 0x4C01;
        hid->name = "Lumora";
        hid->device = std::make_shared<HidDevice>();
        AccessoryStrings strings;
        strings.name = "Lumora";
        strings.manufacturer = "Tessaly";
        strings.serialNumber = "SN1";
        hid->accessoryIdStrings = strings;
        return hid;
    }

    // Registers an accessory as the engine does for a new device.
    uint8_t registerNew()
    {
        // The recorder is emptied after registration, so the handler under test is the only source
        // of later admin calls.
        const uint8_t id = engine().new_addNew(hidRecord());
        recorder->clear();
        return id;
    }

    // Reply of ExecMode (buffered, module 0x40, id 0x20) with the mode byte.
    static Bytes execModeReply(uint8_t mode, uint8_t accId)
    {
        return reply(0x40, 0, 0x20, Action::Get, Bytes{mode, 0, 0, 0}, accId);
    }

    // Image information of `image` (byte 10).
    static Bytes imageInfoReply(uint8_t image, Action action = Action::Get)
    {
        // The value holds the address 0x1000 as LE32 at 0, the size 4 as LE32 at 4, and the
        // version parts 1, 2 and 3 at bytes 8 to 10, which are read back as 0x010203. The image
        // code is written into the finished packet after reply() builds it. It therefore goes into
        // byte 10 of the whole packet, not into byte 10 of the value.
        Bytes value(11, 0);
        putLE32(value, 0, 0x1000);
        putLE32(value, 4, 4);
        value[8] = 1;
        value[9] = 2;
        value[10] = 3;
        Bytes p = reply(0x40, 0, 0x29, action, value);
        p[10] = image;
        return p;
    }
};

} // namespace

TEST_F(IdentificationTest, RegistrationTakesAFreeIdAndRecordsIt)
{
    // Every id but 77 is taken: 1..76 in the registry, 78..253 in the id set.
    for (unsigned id = 1; id <= 76; ++id)
        addAccessory(static_cast<uint8_t>(id), std::make_shared<InternalAccessory>());
    // Ids 1 to 253 are the assignable range here. With 77 as the only gap, registration has to
    // find it whichever of the two stores holds the other ids.
    for (unsigned id = 78; id <= 253; ++id)
        insertUsbDevId(static_cast<uint8_t>(id));

    // Registration takes the single free id and stores an entry whose primaryLink and accessoryId
    // both equal it. It copies the manufacturer from the record's strings, then clears those
    // strings on the stored HID record, adds the id to the USB id set and marks it as enumerating.
    const uint8_t id = engine().new_addNew(hidRecord());
    ASSERT_EQ(id, 77);
    auto entry = findAccessory(77);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->primaryLink, 77);
    EXPECT_EQ(entry->accessory->manufacturer, "Tessaly");
    EXPECT_EQ(entry->accessory->accessoryId, 77);
    EXPECT_FALSE(entry->hidAccessory->accessoryIdStrings.has_value());
    EXPECT_EQ(usbDevIdSet().count(77), 1u);
    EXPECT_EQ(enumeratingAccId(), 77);

    // Nothing left: the next accessory is refused, nothing is overwritten.
    setEnumeratingAccId(0);
    // When no id is left, new_addNew returns 0. A Ready event for a new record then makes no admin
    // call and leaves entry 77 as the same object. A null record also gives 0.
    EXPECT_EQ(engine().new_addNew(hidRecord()), 0);
    engine().adminEvent(adminEvent::AccessoryReady, hidRecord());
    EXPECT_TRUE(recorder->adminCalls().empty());
    EXPECT_EQ(findAccessory(77), entry);
    EXPECT_EQ(enumeratingAccId(), 0);
    EXPECT_EQ(engine().new_addNew(nullptr), 0);
}

TEST_F(IdentificationTest, NewAccessoryIsAnnouncedAndItsReadinessChecked)
{
    // For a record it has not seen, AccessoryReady registers the accessory and announces
    // AccessoryConnected with the new id. It marks that id as enumerating and starts the readiness
    // check, which is the single session task with opcode 0x20.
    engine().adminEvent(adminEvent::AccessoryReady, hidRecord());
    const auto admin = recorder->adminCalls();
    ASSERT_EQ(admin.size(), 1u);
    EXPECT_EQ(admin[0].event, AdminEvent::AccessoryConnected);
    const auto id = static_cast<uint8_t>(admin[0].value.toUInt());
    EXPECT_EQ(enumeratingAccId(), id);
    EXPECT_EQ(engine().currentOperations(), (std::vector<std::pair<uint8_t, Operations>>{
                                                 {id, Operations::CheckAccReadiness}}));
    ASSERT_EQ(session().taskCount(), 1u);
    EXPECT_EQ(SessionPacket::opcode(session().queuedPackets()[0]), 0x20);
}

TEST_F(IdentificationTest, ReadinessReplyChoosesModeTechnologyAndVersionReads)
{
    const struct {
        uint8_t mode;
        bool forceApp;
        adminEvent readiness;
        ExecMode execMode;
        FWTech tech;
        Sequences versions;
    } cases[] = {
        {0x01, false, adminEvent::AccessoryReady, ExecMode::App, FWTech::Single, Sequences::GetVersionsApp},
        {0x11, false, adminEvent::AccessoryReady, ExecMode::App, FWTech::Dual, Sequences::GetVersionsApp},
        {0x00, false, adminEvent::AccessoryNotReady, ExecMode::Btl, FWTech::Single, Sequences::GetVersionsBtl},
        {0x00, true, adminEvent::AccessoryReady, ExecMode::App, FWTech::Single, Sequences::GetVersionsApp},
    };
    // Every case clears the sequences, session tasks, registry and id set, so the fresh
    // registration and the two-entry sequence buffer belong to this case alone. The mode byte 0x01
    // gives a ready app with single firmware, and 0x11 gives dual firmware. Mode 0x00 means
    // bootloader and not ready, unless forceApp turns it into a ready app.
    for (const auto& c : cases) {
        engine().clearSequences();
        session().clearTaskBuffer();
        clearAccessories();
        clearUsbDevices();
        mgrState()->forceApp = c.forceApp;
        const uint8_t id = registerNew();
        engine().accReadyResponse(execModeReply(c.mode, id), Status::Success);
        auto entry = findAccessory(id);
        EXPECT_EQ(entry->ready, c.readiness) << int(c.mode);
        EXPECT_EQ(entry->execMode, c.execMode) << int(c.mode);
        EXPECT_EQ(entry->accessory->fwTech, c.tech) << int(c.mode);
        const auto buffer = engine().sequenceBuffer();
        ASSERT_EQ(buffer.size(), 2u);
        EXPECT_EQ(buffer[0].sequence, c.versions) << int(c.mode);
        EXPECT_EQ(buffer[1], SequenceEntry::operationElement(0, Operations::TunnelStatus));
    }
    // forceApp lives in the shared manager state and is put back here. The log check finds the
    // line written by the 0x00 case that was not forced.
    mgrState()->forceApp = false;
    EXPECT_TRUE(log->contains("Eng: --- accReadyResponse: AccessoryNotReady, count="));
}

TEST_F(IdentificationTest, LastVersionCompletesTheEnumeration)
{
    const uint8_t id = registerNew();
    auto entry = findAccessory(id);
    entry->execMode = ExecMode::App;
    entry->ready = adminEvent::AccessoryReady;

    // A reply with action Set leaves imageMap0 untouched. The Get reply for image 0x02 fills the
    // address, size and packed version, but enumeration goes on and nothing is announced yet.
    engine().storeVersion(imageInfoReply(0x02, Action::Set), Status::Success);
    EXPECT_EQ(entry->accessory->imageMap0->firmwareAddress, 0u) << "replies to a Set change nothing";
    engine().storeVersion(imageInfoReply(0x02), Status::Success);
    EXPECT_EQ(entry->accessory->imageMap0->firmwareAddress, 0x1000u);
    EXPECT_EQ(entry->accessory->imageMap0->firmwareSize, 4u);
    EXPECT_EQ(entry->accessory->imageMap0->firmwareVersion, 0x010203u);
    EXPECT_EQ(enumeratingAccId(), id);
    EXPECT_TRUE(recorder->adminCalls().empty());

    // For a single-firmware app, image 0x03 is the last read. Enumeration ends, appActive is set,
    // AccessoryReady goes out carrying the live record, and the manager state becomes Ready.
    engine().storeVersion(imageInfoReply(0x03), Status::Success);
    EXPECT_EQ(enumeratingAccId(), 0);
    EXPECT_TRUE(entry->accessory->fwInfo->appActive);
    const auto admin = recorder->adminCalls();
    ASSERT_EQ(admin.size(), 1u);
    EXPECT_EQ(admin[0].event, AdminEvent::AccessoryReady);
    EXPECT_EQ(admin[0].value.toAccessoryInfo(), entry->accessory);
    EXPECT_EQ(mgrState()->status, OperatingState::Ready);
}

TEST_F(IdentificationTest, DualFirmwareReadsTheSecondSetBeforeCompleting)
{
    const uint8_t id = registerNew();
    auto entry = findAccessory(id);
    entry->accessory->fwTech = FWTech::Dual;
    entry->ready = adminEvent::AccessoryReady;

    // With dual firmware, image 0x03 does not end enumeration. Instead a GetFWInfo operation and
    // the GetType1Versions sequence are queued, and the id stays marked as enumerating.
    engine().storeVersion(imageInfoReply(0x03), Status::Success);
    auto buffer = engine().sequenceBuffer();
    ASSERT_EQ(buffer.size(), 2u);
    EXPECT_EQ(buffer[0], SequenceEntry::operationElement(0, Operations::GetFWInfo));
    EXPECT_EQ(buffer[1].sequence, Sequences::GetType1Versions);
    EXPECT_EQ(enumeratingAccId(), id);

    // Image 0x13 fills imageMap1 and ends the enumeration with one admin call.
    engine().storeVersion(imageInfoReply(0x13), Status::Success);
    EXPECT_EQ(entry->accessory->imageMap1->dataAddress, 0x1000u);
    EXPECT_EQ(enumeratingAccId(), 0);
    ASSERT_EQ(recorder->adminCalls().size(), 1u);
}

TEST_F(IdentificationTest, FailedDataImageReadSwitchesToTheOtherChipGeneration)
{
    const uint8_t id = registerNew();
    findAccessory(id)->ready = adminEvent::AccessoryNotReady;
    engine().storeVersion(imageInfoReply(0x01), Status::Failed);
    EXPECT_EQ(mgrState()->activeBtldr, "Vosk2BtLdr") << "only the data image decides";
    // A failed read of image 0x03 switches the bootloader type and name, while the failed 0x01
    // read before it changed nothing. Enumeration still ends and reports AccessoryNotReady.
    engine().storeVersion(imageInfoReply(0x03), Status::Failed);
    EXPECT_EQ(mgrState()->btldrType, BtldrType::PXLD);
    EXPECT_EQ(mgrState()->activeBtldr, "PxldBtLdr");
    // The accessory is still reported, so the next device can be probed.
    EXPECT_EQ(enumeratingAccId(), 0);
    ASSERT_EQ(recorder->adminCalls().size(), 1u);
    EXPECT_EQ(recorder->adminCalls()[0].event, AdminEvent::AccessoryNotReady);
}

TEST_F(IdentificationTest, StringReplies)
{
    const uint8_t id = registerNew();
    auto info = findAccessory(id)->accessory;

    // The version bytes 05 00 02 00 come out as the text 2.0.5.
    Bytes version = reply(0x41, 0, 0x12, Action::DirectGet, hex("05 00 02 00"), id);
    engine().storeVersionStrings(version, Status::Success);
    EXPECT_EQ(info->firmwareRev, "2.0.5");

    // Each text is followed by a zero byte and an 'x', so a correct stored string shows that
    // reading stops at the terminator.
    auto text = [&](uint8_t cmd, const std::string& s) {
        return reply(0x41, 0, cmd, Action::Get, cat(Bytes(s.begin(), s.end()), Bytes{0, 'x'}), id);
    };
    // Command 0x15 fills modelNumber, while 0x18 leaves bundleId empty. The bytes ff fe under 0x14
    // are not valid UTF-8.
    engine().storeAccStrings(text(0x15, "LM-100"), Status::Success);
    engine().storeAccStrings(text(0x18, "com.bundle"), Status::Success);
    engine().storeAccStrings(reply(0x41, 0, 0x14, Action::Get, hex("ff fe"), id), Status::Success);
    EXPECT_EQ(info->modelNumber, "LM-100");
    EXPECT_EQ(info->bundleId, "");
    EXPECT_EQ(info->name, "") << "invalid UTF-8 is stored empty";
}
