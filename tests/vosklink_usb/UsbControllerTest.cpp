// The USB controller over the simulated HID bus: matching, the probe,
// report framing, reply polling and hostile reports.

#include "UsbTestSupport.h"

#include <gmock/gmock.h>

using namespace VoskLink;
using namespace VoskTest;
using HidSim::Bus;
using HidSim::Op;
using ::testing::ElementsAre;

namespace {

using Dict = UsbController::MatchingDictionary;

// One case: the vendor-to-products map given to setUsbIds2Connect, and the matching dictionaries
// expected back.
struct IdsCase {
    const char* name;
    std::map<uint32_t, std::vector<uint32_t>> ids;
    std::vector<Dict> expected;
};

class UsbIdsTest : public ::testing::TestWithParam<IdsCase> {};

// An empty product list stands for a bare vendor entry. The default vendor appears once in the
// result, and it is bare unless products are configured for it.
TEST_P(UsbIdsTest, MatchingDictionariesAlwaysIncludeTheDefaultVendorOnce)
{
    UsbController controller;
    controller.setUsbIds2Connect(GetParam().ids);
    EXPECT_EQ(controller.getUsbIds(), GetParam().expected);
}

// Worked cases: an empty map yields only the bare default vendor. Products for the default vendor
// replace its bare entry with one entry per product. A map without the default vendor gets the
// bare default appended after its own entries. Otherwise the map order, sorted by vendor id, is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbIdsTest,
    ::testing::Values(
        IdsCase{"empty", {}, {Dict{0x170D, std::nullopt}}},
        IdsCase{"defaultVendorOnly", {{0x170D, {}}}, {Dict{0x170D, std::nullopt}}},
        IdsCase{"defaultVendorProducts", {{0x170D, {0x0001, 0x0002}}}, {Dict{0x170D, 0x0001}, Dict{0x170D, 0x0002}}},
        IdsCase{"otherVendorFirst", {{0x0ABC, {}}, {0x170D, {5}}}, {Dict{0x0ABC, std::nullopt}, Dict{0x170D, 5}}},
        IdsCase{"defaultAppended", {{0x1234, {7}}}, {Dict{0x1234, 7}, Dict{0x170D, std::nullopt}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives the controller a recording delegate, so tests can count the events it raises.
class UsbControllerTest : public UsbFixture {
protected:
    void SetUp() override
    {
        UsbFixture::SetUp();
        delegate = std::make_shared<RecordingCtrlDelegate>();
        controller->setDelegate(delegate);
    }

    // Plugs a simulated accessory and lets the controller see it.
    std::shared_ptr<VoskAccessorySim> plugAndScan(const VoskAccessorySim::Options& options = {})
    {
        // Plugging alone is not enough; rescan makes the controller pick up the device.
        auto sim = VoskAccessorySim::plug(options);
        controller->rescan();
        return sim;
    }

    std::shared_ptr<RecordingCtrlDelegate> delegate;
};

TEST_F(UsbControllerTest, HidLayerRunsOnTheSimulatedBus)
{
    // Fails when libVoskLink's calls reach the real hidapi instead of the
    // simulated bus linked into this executable.
    auto sim = plugAndScan();
    // One matched device is queued and one handle is open, and a send reaches the simulated device
    // as a request.
    ASSERT_EQ(controller->incomingCount(), 1u);
    EXPECT_EQ(Bus::instance().openHandles(), 1);
    EXPECT_EQ(controller->send(UsbController::hwVersionCmd, controller->device()), 0);
    EXPECT_EQ(sim->requests().size(), 1u);
}

TEST_F(UsbControllerTest, MatchesTheDefaultVendorAndConfiguredIdsOnly)
{
    VoskAccessorySim::Options other;
    other.vendorId = 0x1234;
    other.productId = 0x0001;
    VoskAccessorySim::Options otherProduct = other;
    otherProduct.productId = 0x0002;
    VoskAccessorySim::Options zephyraVendor;
    zephyraVendor.vendorId = 0x3329;
    // Four devices, of which only the last has the default vendor id.
    VoskAccessorySim::plug(other);
    VoskAccessorySim::plug(otherProduct);
    VoskAccessorySim::plug(zephyraVendor);
    auto ours = VoskAccessorySim::plug();

    controller->rescan();
    // Without configured ids, only the default vendor matches.
    EXPECT_EQ(controller->incomingCount(), 1u);
    EXPECT_EQ(controller->device()->vendorId, 0x170D);

    // Adding vendor 0x1234 with product 1 brings in that device alone; its product 2 and the other
    // vendor stay out.
    controller->setUsbIds2Connect({{0x1234, {0x0001}}});
    controller->rescan();
    EXPECT_EQ(controller->incomingCount(), 2u);
    EXPECT_EQ(controller->device()->productId, 0x0001);
    // One pending-enumeration event for the burst.
    EXPECT_EQ(delegate->count(adminEvent::PendingEnumeration), 1u);
}

TEST_F(UsbControllerTest, ProbeAnnouncesStringsAndVersions)
{
    auto sim = plugAndScan();
    // Probes the head of the queue; on success the accessory is announced with its strings,
    // versions and strings module.
    controller->processNextDevice();

    auto accessory = lastConnected();
    ASSERT_TRUE(accessory);
    EXPECT_EQ(accessory->device, controller->device());
    EXPECT_TRUE(accessory->isConnected);
    EXPECT_EQ(accessory->vendorId, 0x170Du);
    EXPECT_EQ(accessory->productId, 0x4C01u);
    EXPECT_EQ(accessory->accStringsModuleId, 0x40);
    EXPECT_EQ(accessory->name, "Lumora");
    EXPECT_EQ(accessory->manufacturer, "Tessaly");
    EXPECT_EQ(accessory->modelNumber, "LM-100");
    EXPECT_EQ(accessory->serialNumber, "SN0042");
    EXPECT_EQ(accessory->firmwareRev, "2.0.5");
    EXPECT_EQ(accessory->hardwareRev, "1.3.0");
    EXPECT_EQ(accessory->protocolString, "com.tessaly.vosk2");
    EXPECT_EQ(accessory->bundleId, "com.tessaly.quarnel");
    ASSERT_TRUE(accessory->accessoryIdStrings);
    EXPECT_EQ(accessory->accessoryIdStrings->name, "Lumora");
    EXPECT_EQ(accessory->accessoryIdStrings->firmwareRev, "2.0.5");
    EXPECT_EQ(accessory->accessoryIdStrings->accProtocol, "com.tessaly.vosk2");
    // The strings module that answered is remembered.
    EXPECT_EQ(controller->validModuleId(), 0x40);
    EXPECT_TRUE(log->contains("New USB Device: "));

    // Protocol string, then firmware and hardware versions, then the strings.
    std::vector<uint8_t> opcodes;
    for (const auto& r : sim->requests())
        opcodes.push_back(r.opcode());
    EXPECT_THAT(opcodes, ElementsAre(0x17, 0x12, 0x11, 0x13, 0x15, 0x16, 0x14, 0x18));
    // Accepted devices stay queued until the engine has identified them.
    EXPECT_EQ(controller->incomingCount(), 1u);
}

TEST_F(UsbControllerTest, ProbeFallsBackToModule41AndTriesModule40AgainNextTime)
{
    VoskAccessorySim::Options options;
    // Strings answer only on module 0x41. The first request, on 0x40, fails, and the eight probe
    // requests are then made on 0x41, nine in all.
    options.stringsModule = 0x41;
    auto sim = plugAndScan(options);
    controller->processNextDevice();

    auto accessory = lastConnected();
    ASSERT_TRUE(accessory);
    EXPECT_EQ(controller->validModuleId(), 0x41);
    EXPECT_EQ(accessory->accStringsModuleId, 0x41);
    EXPECT_EQ(accessory->name, "Lumora");
    EXPECT_EQ(accessory->firmwareRev, "2.0.5");
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 9u);
    EXPECT_EQ(requests[0].module(), 0x40);
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].module(), 0x41) << i;

    // The next device answers on 0x40, which is tried first again.
    auto first = controller->device();
    auto second = plugAndScan();
    // Ending the first device's enumeration moves on to the next device, whose probe starts on
    // 0x40 again and keeps that module when it answers.
    controller->enumerationComplete(first);
    EXPECT_EQ(controller->validModuleId(), 0x40);
    EXPECT_EQ(second->requests().front().module(), 0x40);
    EXPECT_EQ(lastConnected()->accStringsModuleId, 0x40);
}

TEST_F(UsbControllerTest, DeviceThatIsNotOursLeavesTheQueueAndTheNextIsProbed)
{
    settings->debug = true;
    VoskAccessorySim::Options options;
    options.decoyInterface = true; // enumerated first, answers no feature report
    auto sim = plugAndScan(options);
    // One simulated accessory shows up as two queued interfaces.
    EXPECT_EQ(controller->incomingCount(), 2u);

    // In debug mode the decoy's failed protocol read is written to the console. The next interface
    // is then probed and announced, and only that one stays queued.
    controller->processNextDevice();
    EXPECT_NE(consoleText().find("-Unable to read ProtocolString-"), std::string::npos);
    ASSERT_EQ(posted(HIDAccessoryConnected).size(), 1u);
    EXPECT_EQ(lastConnected()->device->usagePage, 0xFF00);
    EXPECT_EQ(controller->incomingCount(), 1u);

    // Completing the last queued device empties the queue and raises EndIncoming once.
    controller->enumerationComplete(lastConnected()->device);
    EXPECT_EQ(controller->incomingCount(), 0u);
    EXPECT_EQ(delegate->count(FrmWrkStatusEvent::EndIncoming), 1u);
}

TEST_F(UsbControllerTest, ProtocolOutsideTheAcceptedListIsRejectedSilently)
{
    // A protocol not in the list drops the device without an announcement, and its end is still
    // reported.
    settings->validProtocols = {"com.other.protocol"};
    plugAndScan();
    controller->processNextDevice();
    EXPECT_TRUE(posted(HIDAccessoryConnected).empty());
    EXPECT_EQ(controller->incomingCount(), 0u);
    EXPECT_EQ(delegate->count(FrmWrkStatusEvent::EndIncoming), 1u);

    // A match anywhere in the list is enough to accept the device.
    settings->validProtocols = {"x", "com.tessaly.vosk2"};
    plugAndScan();
    controller->processNextDevice();
    EXPECT_EQ(posted(HIDAccessoryConnected).size(), 1u);
}

TEST_F(UsbControllerTest, QueueEventsAndRemovals)
{
    auto a = plugAndScan();
    auto devA = controller->device();
    auto b = plugAndScan();
    auto devB = controller->device();
    EXPECT_EQ(controller->incomingCount(), 2u);
    // Two devices arriving in an empty queue raise the pending event only once.
    EXPECT_EQ(delegate->count(adminEvent::PendingEnumeration), 1u);

    // Not the head: reported as the end at once, the queue is left alone.
    controller->enumerationComplete(devB);
    EXPECT_EQ(delegate->count(FrmWrkStatusEvent::EndIncoming), 1u);
    EXPECT_EQ(controller->incomingCount(), 2u);

    // Removed while queued: dropped silently.
    Bus::instance().unplug(b);
    // A queued device that is unplugged is removed on rescan, with no disconnect notification.
    controller->rescan();
    EXPECT_EQ(controller->incomingCount(), 1u);
    EXPECT_TRUE(posted(HIDAccessoryDisconnected).empty());

    // Probing and completing the head empties the queue and reports a second end.
    controller->processNextDevice();
    controller->enumerationComplete(devA);
    EXPECT_EQ(controller->incomingCount(), 0u);
    EXPECT_EQ(delegate->count(FrmWrkStatusEvent::EndIncoming), 2u);

    // Enumerated, then removed: announced with its device.
    Bus::instance().unplug(a);
    // A device that was already enumerated is announced as disconnected with its handle, and that
    // handle is closed.
    controller->rescan();
    auto removed = posted(HIDAccessoryDisconnected);
    ASSERT_EQ(removed.size(), 1u);
    auto* device = removed[0].get<HidDeviceRef>("Device");
    ASSERT_TRUE(device);
    EXPECT_EQ(*device, devA);
    EXPECT_FALSE(devA->isOpen());

    // The queue was empty again, so a new device raises the event again.
    plugAndScan();
    // The queue had emptied, so the next arrival raises the pending event again.
    EXPECT_EQ(delegate->count(adminEvent::PendingEnumeration), 2u);
}

TEST_F(UsbControllerTest, RequestAndLongWriteFraming)
{
    auto sim = plugAndScan();
    auto dev = controller->device();
    const Bytes body = hex("08 40 04 00 21 02 00 00 0A 0B 0C 0D 55");
    // The output report is id F0, a zero byte, then the body, with report byte 5 set to 0x40.
    ASSERT_EQ(controller->send(body, dev), 0);
    // Byte 5 (the reply status) is always 0x40 on the way out.
    EXPECT_EQ(featureReports(*sim, 0xF0).back(), hex("F0 00 08 40 04 40 21 02 00 00 0A 0B 0C 0D 55"));
    EXPECT_TRUE(log->contains("USBCtrl:Sending: F0 00 08 40 04 40 21 02"));

    // The answer of an authentication request never reaches the log.
    log->clear();
    // The 16 bytes after the header show as ** in the log, so the 5A bytes never appear in it.
    ASSERT_EQ(controller->send(cat(hex("08 40 03 00 24 00 00 00 00 00 00 00"), Bytes(16, 0x5A)), dev), 0);
    EXPECT_TRUE(log->contains("USBCtrl:Sending: F0 00 08 40 03 40 24 00 00 00 00 00 00 00 ** **"));
    EXPECT_FALSE(log->contains("5A"));

    sim->clearTransfers();
    const Bytes payload = hex("01 02 03");
    // setupWrite sends id F1 plus the payload padded with zeros to 256 bytes. sendWrite sends only
    // the 12-byte header in an F0 report and leaves out the byte after it.
    ASSERT_EQ(controller->setupWrite(payload, dev), 0);
    ASSERT_EQ(controller->sendWrite(hex("08 40 82 00 00 00 03 30 03 00 00 00 99"), dev), 0);
    auto transfers = sim->transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].bytes, cat(hex("F1 01 02 03"), zeros(253)));
    EXPECT_EQ(transfers[1].bytes, hex("F0 00 08 40 82 40 00 00 03 30 03 00 00 00"));

    // What does not fit a report is refused, nothing is sent.
    sim->clearTransfers();
    // The F1 report carries 256 bytes, and 257 do not fit. A 128-byte body, a body shorter than a
    // 12-byte header, and an 11-byte write header are also each refused before anything is sent.
    EXPECT_NE(controller->setupWrite(zeros(257), dev), 0);
    EXPECT_NE(controller->send(zeros(128), dev), 0);
    EXPECT_NE(controller->send(hex("08 40 04"), dev), 0);
    EXPECT_NE(controller->sendWrite(zeros(11), dev), 0);
    EXPECT_TRUE(sim->transfers().empty());
}

TEST_F(UsbControllerTest, ReplyReadyAfterSomePolls)
{
    auto sim = plugAndScan();
    auto dev = controller->device();
    // Three not-ready answers come before the reply: four reads in all, and the 30 ms waited are
    // three 10 ms pauses between them.
    sim->setNotReadyPolls(3);
    const auto start = clock->now();
    ASSERT_EQ(controller->send(UsbController::fwVersionCmd, dev), 0);
    const Bytes reply = controller->getResponse(dev);
    ASSERT_GE(reply.size(), 12u);
    // Byte 3 of the reply is its status, 0 here.
    EXPECT_EQ(reply[3], 0);
    EXPECT_EQ(UsbController::versionFromReply(reply), "2.0.5");
    EXPECT_EQ(sim->calls(Op::GetFeatureReport), 4);
    EXPECT_EQ(clock->now() - start, 30ms); // a pause between polls, none after
}

TEST_F(UsbControllerTest, ReplyThatNeverBecomesReadyFailsWithStatus7AfterOneSecond)
{
    auto sim = plugAndScan();
    auto dev = controller->device();
    // Never ready: polling stops after a little over one second, both for getResponse and for
    // getWriteStatus.
    sim->setNotReadyPolls(-1);
    for (bool writeStatus : {false, true}) {
        SCOPED_TRACE(writeStatus);
        ASSERT_EQ(controller->send(UsbController::hwVersionCmd, dev), 0);
        const auto start = clock->now();
        const Bytes reply = writeStatus ? controller->getWriteStatus(dev) : controller->getResponse(dev);
        const auto waited = clock->now() - start;
        EXPECT_GT(waited, 1000ms);
        EXPECT_LE(waited, 1020ms);
        ASSERT_GE(reply.size(), 12u);
        // Status 7 marks the timeout.
        EXPECT_EQ(reply[3], 7);
        // The last report's header comes back.
        EXPECT_EQ(reply[4], 0x11);
    }
}

TEST_F(UsbControllerTest, BufferedReplyWithErrorStatusHasNoContinuation)
{
    auto sim = plugAndScan();
    auto dev = controller->device();
    // A buffered get of a value never set: status 3.
    ASSERT_EQ(controller->send(hex("08 40 81 00 00 00 02 30 10 00 00 00"), dev), 0);
    // No continuation is read: only the 127 body bytes of the first report come back, with status
    // 3.
    const Bytes reply = controller->getResponse(dev);
    ASSERT_EQ(reply.size(), 127u);
    EXPECT_EQ(reply[3], 3);
    EXPECT_EQ(sim->calls(Op::GetFeatureReport), 1);
}

TEST_F(UsbControllerTest, VersionAndStringDecoding)
{
    // Bytes 8, 9 and 10 are read as patch, minor and major, so 05 00 02 gives "2.0.5"; a reply too
    // short to hold them gives "0.0.0".
    Bytes version = zeros(12);
    version[8] = 0x05;
    version[9] = 0x00;
    version[10] = 0x02;
    EXPECT_EQ(UsbController::versionFromReply(version), "2.0.5");
    EXPECT_EQ(UsbController::versionFromReply(zeros(10)), "0.0.0");

    // Text starts after the 12-byte header and stops at the first zero byte; valid UTF-8 is kept
    // as it is.
    EXPECT_EQ(UsbController::getStringFromData(zeros(12)), "");
    EXPECT_EQ(UsbController::getStringFromData(cat(zeros(12), hex("41 42 00 43"))), "AB");
    EXPECT_EQ(UsbController::getStringFromData(cat(zeros(12), hex("41 42 43"))), "ABC");
    EXPECT_EQ(UsbController::getStringFromData(cat(zeros(12), hex("C3 A9"))), "\xC3\xA9");
    // Each truncated or malformed UTF-8 sequence yields an empty string, not partial text.
    for (const char* bad : {"C3", "C3 41", "80", "E2 82", "C0 AF", "ED A0 80", "F4 90 80 80", "FF"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(UsbController::getStringFromData(cat(zeros(12), hex(bad))), "");
    }
}

// Replies a device must not be trusted with. Each row scripts the reports
// the device returns; every one must end as a failed transfer (empty reply)
// or a bounded one, never a read outside what was received.
struct HostileCase {
    const char* name;
    std::vector<std::pair<uint8_t, Bytes>> reports;
    size_t expectedSize; // 0: failed transfer
};

// Builds an F0 input report with byte 1 set as the ready flag, the action at byte 4, the status at
// byte 5 and the length at byte 10. Bytes past size are skipped, so truncated reports can be built
// too.
Bytes readyReport(uint8_t action, uint8_t status, uint8_t length, size_t size = 129)
{
    Bytes report = zeros(size);
    report[0] = 0xF0;
    report[1] = 1;
    if (size > 4)
        report[4] = action;
    if (size > 5)
        report[5] = status;
    if (size > 10)
        report[10] = length;
    return report;
}

class HostileReplyTest : public UsbControllerTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileReplyTest, NeverReadsPastWhatWasReceived)
{
    auto sim = plugAndScan();
    auto dev = controller->device();
    // The scripted reports stand in for whatever the device answers.
    for (const auto& [id, report] : GetParam().reports)
        sim->scriptFeatureReport(id, report);
    const Bytes reply = controller->getResponse(dev);
    EXPECT_EQ(reply.size(), GetParam().expectedSize);
}

// Worked sizes: a 14-byte ready report yields its 12 body bytes. A buffered answer (action 0x81)
// announces its tail length in byte 10: a 127-byte first body plus 3 asked bytes gives 130 even
// when the continuation holds more, and 255 gives 382. A continuation shorter than announced, an
// empty one, or an 11-byte first report fails the whole transfer.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileReplyTest,
    ::testing::Values(
        HostileCase{"readyFlagOnly", {{0xF0, hex("F0 01")}}, 0},
        HostileCase{"readyWithPartOfTheHeader", {{0xF0, readyReport(0x04, 0, 0, 6)}}, 0},
        HostileCase{"headerOnly", {{0xF0, readyReport(0x04, 0, 0, 14)}}, 12},
        HostileCase{"continuationShorterThanAnnounced",
                    {{0xF0, readyReport(0x81, 0, 255)}, {0xF1, cat(hex("F1"), zeros(20))}}, 0},
        HostileCase{"continuationLongerThanAsked",
                    {{0xF0, readyReport(0x81, 0, 3)}, {0xF1, cat(hex("F1"), zeros(10))}}, 127 + 3},
        HostileCase{"fullLengthByteGetsFullContinuation",
                    {{0xF0, readyReport(0x81, 0, 255)}, {0xF1, cat(hex("F1"), zeros(300))}}, 127 + 255},
        HostileCase{"continuationWithoutAnything", {{0xF0, readyReport(0x81, 0, 10)}, {0xF1, {}}}, 0},
        HostileCase{"shortBufferedHeader", {{0xF0, readyReport(0x81, 0, 200, 11)}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbControllerTest, FailedReadsEndTheTransferAtOnce)
{
    auto sim = plugAndScan();
    auto dev = controller->device();
    // An error on the first read ends the transfer at once, with no pause.
    sim->injectFault({Op::GetFeatureReport, HidSim::Fault::Kind::Error, 0, 0});
    const auto start = clock->now();
    EXPECT_TRUE(controller->getResponse(dev).empty());
    EXPECT_EQ(clock->now(), start);

    // Continuation read fails.
    sim->scriptFeatureReport(0xF0, readyReport(0x81, 0, 8));
    sim->injectFault({Op::GetFeatureReport, HidSim::Fault::Kind::Error, 1, 0});
    EXPECT_TRUE(controller->getResponse(dev).empty());

    // Never ready, with reports too short to carry a header (more than the
    // polls of one second are scripted).
    for (int i = 0; i < 200; ++i)
        sim->scriptFeatureReport(0xF0, hex("F0 00 00"));
    // Short not-ready reports keep the polling going until the one-second limit, and the transfer
    // then fails empty.
    EXPECT_TRUE(controller->getResponse(dev).empty());
    EXPECT_GT(clock->now() - start, 1000ms);

    // After unplugging, sending fails and reading returns nothing.
    Bus::instance().unplug(sim);
    EXPECT_NE(controller->send(UsbController::hwVersionCmd, dev), 0);
    EXPECT_TRUE(controller->getResponse(dev).empty());
}

TEST_F(UsbControllerTest, ShortProtocolReplyRejectsTheDevice)
{
    auto sim = plugAndScan();
    // The protocol reply comes as an 8-byte report, which is too short, so the device is dropped
    // without an announcement.
    sim->scriptFeatureReport(0xF0, readyReport(0x81, 0, 0, 8));
    controller->processNextDevice();
    EXPECT_TRUE(posted(HIDAccessoryConnected).empty());
    EXPECT_EQ(controller->incomingCount(), 0u);
}

TEST_F(UsbControllerTest, PushedInputReports)
{
    auto sim = plugAndScan();
    controller->processNextDevice();
    auto dev = controller->device();

    // id, then at most 32 bytes: a longer report is cut by the read.
    sim->pushBody(hex("08 40 04 00 C1 00 00 00 2A 00 00 00"));
    // The short report and the report with another id are not posted as data; the only two data
    // posts are the 12-byte body and the 40-byte one.
    sim->pushReport(hex("F0 00"));          // too short
    sim->pushReport(hex("07 00 01 02 03")); // another report id
    sim->pushBody(zeros(40));
    ASSERT_TRUE(pollUntil([&] { return log->contains("-----Error ---") && posted(HIDAccessoryDataReceived).size() == 2; }));

    auto pushed = posted(HIDAccessoryDataReceived);
    auto* data = pushed[0].get<Bytes>("PushedData");
    auto* device = pushed[0].get<HidDeviceRef>("Device");
    ASSERT_TRUE(data && device);
    EXPECT_EQ(*data, hex("08 40 04 00 C1 00 00 00 2A 00 00 00"));
    EXPECT_EQ(*device, dev);
    // The 40-byte body arrives as 30 bytes, cut by the read's size limit.
    EXPECT_EQ(pushed[1].get<Bytes>("PushedData")->size(), 30u);
    // The log shows the raw report, including its two leading bytes.
    EXPECT_TRUE(log->contains("USBCtrl:DataIN callback! -> F0 00 08 40 04 00 C1"));
}

TEST_F(UsbControllerTest, WatcherNoticesArrivalAndRemovalOnItsOwn)
{
    // connectAccessory starts the watcher, which notices arrival and removal without any rescan.
    controller->connectAccessory();
    EXPECT_TRUE(controller->watching());
    auto sim = VoskAccessorySim::plug();
    ASSERT_TRUE(pollUntil([&] { return controller->incomingCount() == 1; }));
    auto dev = controller->device();
    controller->processNextDevice();
    controller->enumerationComplete(dev);

    Bus::instance().unplug(sim);
    ASSERT_TRUE(pollUntil([&] { return posted(HIDAccessoryDisconnected).size() == 1; }));
    // stop ends the watcher and closes every handle it opened.
    controller->stop();
    EXPECT_FALSE(controller->watching());
    EXPECT_EQ(Bus::instance().openHandles(), 0);
}

TEST_F(UsbControllerTest, ReleasedInsideAWatcherCallbackTheControllerEndsOnThatThread)
{
    // The last owner lets go while the watcher thread reports a device: the
    // controller ends on that thread, which must not wait for itself.
    std::weak_ptr<UsbController> weak = controller;
    // Moving the fixture's pointer into a local makes owner the last strong reference, so the
    // callback's reset ends the controller.
    std::shared_ptr<UsbController> owner = std::move(controller);
    // The pending event comes from the watcher thread, so the release, and the controller's end,
    // happen on that thread.
    delegate->onAdmin = [&](adminEvent e) {
        if (e == adminEvent::PendingEnumeration)
            owner.reset();
    };
    owner->connectAccessory();
    auto sim = VoskAccessorySim::plug();
    ASSERT_TRUE(pollUntil([&] { return weak.expired(); }));
    // The watcher winds down after its pass and closes what it opened.
    EXPECT_TRUE(pollUntil([&] { return Bus::instance().openHandles() == 0; }));
}

} // namespace
