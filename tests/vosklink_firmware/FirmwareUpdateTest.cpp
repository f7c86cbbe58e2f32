// Firmware updates through the public interface over the simulated HID bus
// and a simulated accessory chip with application and bootloader modes.

#include "EngineTestSupport.h"

#include "PollUntil.h"
#include "VoskFirmwareSim.h"

#include <iostream>

using namespace VoskTest;
using HidSim::VoskFirmwareSim;

namespace {

// Upper bound for every wait on the simulator, so a stuck update fails the test instead of hanging
// it.
constexpr auto kLong = std::chrono::milliseconds(20000);

Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    // i * 13 repeats every 256 bytes and i >> 8 shifts each 256-byte run, so a block written to
    // the wrong place does not compare equal.
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    return b;
}

// An image request is started at once, or queued when a concurrent run of
// the manager's queue picked it up first; either way it is taken.
bool accepted(Status s)
{
    return s == Status::Success || s == Status::Queued;
}

// Waits for a condition that no delegate call announces.
bool eventually(const std::function<bool()>& done)
{
    // Returns false on timeout, which callers turn into a failed expectation.
    return QuarnelTest::pollUntil(done, kLong);
}

class FirmwareUpdateTest : public ManagerFixture {
protected:
    void TearDown() override
    {
        // Diagnostics go to stderr only when the test failed and VOSK_TEST_DEBUG is set; simulator
        // details are printed only if one was plugged.
        if (HasFailure() && getenv("VOSK_TEST_DEBUG")) {
            std::cerr << consoleText();
            for (const auto& l : log->lines())
                std::cerr << "SYSLOG " << l << "\n";
            if (sim) {
                for (const auto& v : sim->flash().violations())
                    std::cerr << "VIOLATION " << v << "\n";
                std::cerr << "refused flash requests " << sim->state().refusedFlashRequests << "\n";
            }
        }
        // The base fixture is torn down before the simulator is released.
        ManagerFixture::TearDown();
        sim.reset();
    }

    // Plugs the accessory, waits for its identification and selects it.
    std::shared_ptr<AccessoryInfo> plugAndSelect(const VoskFirmwareSim::Options& o, bool responder = true)
    {
        if (getenv("VOSK_TEST_DEBUG"))
            mgrState()->debug = true;
        // Installed before plugging, so the responder is in place when the accessory is announced;
        // fault cases pass false to leave it out.
        if (responder)
            manager->setChallengeResponder(&VoskFirmwareSim::testChallengeAnswer);
        sim = VoskFirmwareSim::plug(o);
        std::shared_ptr<AccessoryInfo> info;
        recorder->waitFor([&] {
            // Ready and not-ready announcements both count, and the last one recorded wins.
            for (const auto& a : recorder->admin)
                if (a.event == AdminEvent::AccessoryReady || a.event == AdminEvent::AccessoryNotReady)
                    info = a.value.toAccessoryInfo();
            return info != nullptr;
        }, kLong);
        // Each failed step returns nullptr, which every caller asserts against.
        if (!info)
            return nullptr;
        if (manager->setCurrent(info->accessoryId) != Status::Success)
            return nullptr;
        // The enumeration's own entry leaves the manager's queue a little
        // after the accessory is announced.
        if (!eventually([&] { return manager->queuedCommands().empty(); }))
            return nullptr;
        // Clearing here leaves only the test's own events for outline and the other checks.
        recorder->clear();
        return info;
    }

    // Waits for a status event that ends an image request.
    bool waitForEnd()
    {
        // ImageUpdateComplete is not an end because ImageUpdateFinalize or ImageUpdateError
        // follows it; nor is ImageVerifyError, which ImageWriteError follows.
        return recorder->waitFor([&] {
            for (const auto& s : recorder->statuses)
                switch (s.event) {
                case StatusEvent::ImageUpdateFinalize:
                case StatusEvent::ImageWriteError:
                case StatusEvent::ImageUpdateError:
                case StatusEvent::PrepImageUpdateFailed:
                case StatusEvent::AbortActiveFWOverwrite:
                case StatusEvent::Error:
                    return true;
                default:
                    break;
                }
            return false;
        }, kLong);
    }

    // The outcome events in order, progress percentages folded into one.
    std::vector<StatusEvent> outline()
    {
        std::vector<StatusEvent> out;
        for (const auto& s : recorder->nonMessageStatuses())
            if (out.empty() || out.back() != s.event)
                out.push_back(s.event);
        return out;
    }

    std::vector<std::string> statusTexts(StatusEvent e)
    {
        std::vector<std::string> out;
        // Texts of each non-message status of kind e, in arrival order.
        for (const auto& s : recorder->nonMessageStatuses())
            if (s.event == e)
                out.push_back(s.value.toText());
        return out;
    }

    Bytes flashAt(uint32_t address, size_t n)
    {
        // Copies the whole simulated flash before slicing; the range must lie inside it.
        const Bytes f = sim->flash().flash();
        return Bytes(f.begin() + address, f.begin() + address + static_cast<long>(n));
    }

    std::shared_ptr<VoskFirmwareSim> sim;
};

TEST_F(FirmwareUpdateTest, SingleFirmwareFromTheApplicationJumpsWritesVerifiesAndCommits)
{
    VoskFirmwareSim::Options o;
    auto info = plugAndSelect(o);
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(sim->inApplication());

    const uint32_t address = 0x020000;
    // 10000 bytes do not fill whole 4096-byte units, so the padded tail is checked too.
    const Bytes image = pattern(10000, 7);
    EXPECT_PRED1(accepted,
                 manager->sendCommand("UpdateImage", address, image, 0x030500, ImageType::Firmware, false, 0, 0));
    ASSERT_TRUE(waitForEnd());

    // One EraseProgress and one UpdateProgress stand for their folded percentages.
    EXPECT_EQ(outline(), (std::vector<StatusEvent>{StatusEvent::ImageUpdatePreparing, StatusEvent::EraseProgress,
                                                   StatusEvent::PrepImageUpdate, StatusEvent::UpdateProgress,
                                                   StatusEvent::ImageUpdateComplete,
                                                   StatusEvent::ImageUpdateFinalize}));
    // Authorized in the application, jumped, authorized again for flash.
    EXPECT_EQ(sim->state().reconnections, 1);
    EXPECT_FALSE(sim->inApplication());
    EXPECT_EQ(sim->state().authResponses, 2);
    EXPECT_EQ(sim->state().refusedFlashRequests, 0);
    EXPECT_TRUE(sim->flash().violations().empty());

    Bytes padded = image;
    // 12288 = 3 * 4096: the image plus 0xFF padding up to the next unit boundary.
    padded.resize(12288, 0xFF);
    EXPECT_EQ(flashAt(address, padded.size()), padded);
    ASSERT_EQ(sim->state().commits.size(), 1u);
    EXPECT_EQ(sim->state().commits[0], (std::array<uint32_t, 4>{0, 2, 3, 0x030500}));
    // Every 4 KB block was checked against its CRC, and passed.
    const auto verifies = sim->flash().verifies();
    // Three verifies, one per 4 KB unit of the 12288 padded bytes.
    EXPECT_EQ(verifies.size(), 3u);
    EXPECT_TRUE(std::all_of(verifies.begin(), verifies.end(), [](const auto& v) { return v.second; }));

    // The AccessoryInfo returned at selection shows the new firmware map after the commit.
    EXPECT_EQ(info->imageMap0->firmwareAddress, address);
    EXPECT_EQ(info->imageMap0->firmwareSize, 3u);
    EXPECT_EQ(info->imageMap0->firmwareVersion, 0x030500u);
}

TEST_F(FirmwareUpdateTest, AlreadyAuthorizedBootloaderSkipsTheChallengeAndStillCommits)
{
    VoskFirmwareSim::Options o;
    // Starting in the bootloader needs no jump, so no reconnection is expected.
    o.startInApp = false;
    ASSERT_NE(plugAndSelect(o), nullptr);
    sim->setAlreadyAuthorized(true);

    // 4096 bytes fill exactly one unit, so flash is compared without padding and the commit counts
    // 1 unit.
    const Bytes image = pattern(4096, 1);
    ASSERT_PRED1(accepted,
                 manager->sendCommand("UpdateImage", 0x040000, image, 0x020100, ImageType::Data, false, 0, 0));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(outline().back(), StatusEvent::ImageUpdateFinalize);
    EXPECT_EQ(sim->state().authResponses, 0) << "no challenge once the accessory says it is authorized";
    EXPECT_EQ(sim->state().reconnections, 0);
    EXPECT_EQ(flashAt(0x040000, image.size()), image);
    ASSERT_EQ(sim->state().commits.size(), 1u);
    EXPECT_EQ(sim->state().commits[0], (std::array<uint32_t, 4>{0, 3, 1, 0x020100}));
    EXPECT_TRUE(eventually([&] { return manager->queuedCommands().empty(); }));
}

// A client that starts its next update the moment the first one is final
// does so while the finished entry's last completion is still running: the
// new request must run, not wait for good.
TEST_F(FirmwareUpdateTest, UpdateStartedFromTheFinalizeEventRuns)
{
    VoskFirmwareSim::Options o;
    o.startInApp = false;
    ASSERT_NE(plugAndSelect(o), nullptr);

    const Bytes second = pattern(4096, 21);
    // Written from the status callback; -1 marks that the second request has not been sent and
    // keeps the callback from sending it twice.
    std::atomic<int> again{-1};
    recorder->setOnStatus([&](StatusEvent e, const Value&) {
        if (e == StatusEvent::ImageUpdateFinalize && again.load() == -1)
            again = static_cast<int>(manager->sendCommand("UpdateImage", 0x040000, second, 0x020200,
                                                          ImageType::Data, false, 0, 0));
    });
    ASSERT_PRED1(accepted, manager->sendCommand("UpdateImage", 0x020000, pattern(4096, 4), 0x030000,
                                                ImageType::Firmware, false, 0, 0));
    // Counts end events across both updates and succeeds once there are two.
    const bool bothEnded = recorder->waitFor([&] {
        int ends = 0;
        for (const auto& s : recorder->statuses)
            if (s.event == StatusEvent::ImageUpdateFinalize || s.event == StatusEvent::ImageWriteError
                || s.event == StatusEvent::ImageUpdateError || s.event == StatusEvent::Error)
                ++ends;
        return ends == 2;
    }, kLong);
    // The callback is removed before the checks so no later status starts another update.
    recorder->setOnStatus(nullptr);
    ASSERT_TRUE(bothEnded) << "the second update never got an outcome";
    // The stored int is turned back into a Status to check the second request was taken.
    EXPECT_TRUE(accepted(static_cast<Status>(again.load())));
    const auto events = outline();
    EXPECT_EQ(std::count(events.begin(), events.end(), StatusEvent::ImageUpdatePreparing), 2);
    EXPECT_EQ(events.back(), StatusEvent::ImageUpdateFinalize);
    EXPECT_EQ(flashAt(0x040000, second.size()), second);
    EXPECT_EQ(sim->state().commits.size(), 2u);
    EXPECT_TRUE(eventually([&] { return manager->queuedCommands().empty(); }));
}

NamedValues fwInfoOf(Recorder& r)
{
    // Values of the first FWInfo response, or an empty list when none arrived.
    for (const auto& resp : r.responseCalls())
        if (resp.command == "FWInfo")
            return resp.values;
    return {};
}

TEST_F(FirmwareUpdateTest, DualFirmwareWritesTheOtherSetReusesSectionsAndSwitches)
{
    VoskFirmwareSim::Options o;
    o.dual = true;
    auto info = plugAndSelect(o);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->fwTech, FWTech::Dual);
    EXPECT_EQ(info->imageMap1->firmwareAddress, 0x120000u) << "both sets' maps are read at identification";

    ASSERT_EQ(manager->getFWInfo(), Status::Success);
    ASSERT_TRUE(recorder->waitFor([&] { return !recorder->responses.empty(); }, kLong));
    // Values in reported order; after the switch the test reads CurrentFWSet at index 3 and
    // NextFWSet at index 4.
    const NamedValues expected{{"FWTech", Value(1)},          {"SetZeroValid", Value(true)},
                               {"SetOneValid", Value(true)},  {"CurrentFWSet", Value(0u)},
                               {"NextFWSet", Value(0u)},      {"AppActive", Value(true)}};
    EXPECT_EQ(fwInfoOf(*recorder), expected);

    // The running set cannot be overwritten. The client answers the refusal
    // at once with the other set, while the refused entry is still leaving
    // the engine; that request must still run.
    const Bytes image = pattern(2 * 4096 + 100, 11);
    std::atomic<int> second{-1};
    // Sent from inside the callback while the refused request is still ending; it targets
    // 0x120000, set 1's firmware address read at identification.
    recorder->setOnStatus([&](StatusEvent e, const Value&) {
        if (e == StatusEvent::AbortActiveFWOverwrite)
            second = static_cast<int>(manager->sendCommand("UpdateImage", 0x120000, image, 0x020300,
                                                           ImageType::Firmware, false, 1, 0));
    });
    // This request is the one refused with AbortActiveFWOverwrite; exactly one refusal is expected
    // below.
    ASSERT_PRED1(accepted, manager->sendCommand("UpdateImage", 0x020000, pattern(4096, 5), 0x020000,
                                                ImageType::Firmware, false, 0, 0));
    // ImageWriteError also ends the wait, so a failed second write fails the checks instead of
    // timing out.
    ASSERT_TRUE(recorder->waitFor([&] {
        for (const auto& s : recorder->statuses)
            if (s.event == StatusEvent::ImageUpdateFinalize || s.event == StatusEvent::ImageWriteError)
                return true;
        return false;
    }, kLong));
    recorder->setOnStatus(nullptr);
    EXPECT_TRUE(accepted(static_cast<Status>(second.load())));
    const auto events = outline();
    ASSERT_EQ(std::count(events.begin(), events.end(), StatusEvent::AbortActiveFWOverwrite), 1);
    EXPECT_EQ(events.back(), StatusEvent::ImageUpdateFinalize);
    for (const auto& erase : sim->flash().erases())
        EXPECT_GE(erase.first, 0x120000u) << "nothing of the running set is erased";

    // The other set was written from the application, without a jump.
    EXPECT_EQ(sim->state().reconnections, 0);
    Bytes padded = image;
    padded.resize(3 * 4096, 0xFF);
    EXPECT_EQ(flashAt(0x120000, padded.size()), padded);
    EXPECT_EQ(sim->state().imageMap(1)[1].version, 0x020300u);
    // The manager's copy of set 1's map records three units and the new version.
    EXPECT_EQ(info->imageMap1->firmwareSize, 3u);
    EXPECT_EQ(info->imageMap1->firmwareVersion, 0x020300u);
    EXPECT_EQ(info->imageMap0->firmwareVersion, 0x010000u) << "the running set's map is untouched";

    // Unchanged sections are copied from the running set.
    auto reuses = [&] {
        // The simulator changes its reuse list on its own thread, so reads take its mutex.
        std::lock_guard<std::mutex> lock(sim->state().mutex);
        return sim->state().reuses.size();
    };
    for (ImageType section : {ImageType::Parameters, ImageType::Data}) {
        const size_t before = reuses();
        // Each request names set 0 and one section; waiting for the count to grow keeps the two
        // reuses from overlapping.
        ASSERT_EQ(manager->sendCommand("ReuseImage", 0, section, 0), Status::Success);
        ASSERT_TRUE(eventually([&] { return reuses() > before; }));
    }
    // Recorded in request order: parameters first, then data.
    EXPECT_EQ(sim->state().reuses, (std::vector<std::pair<uint8_t, uint8_t>>{{1, 1}, {1, 3}}));
    // Set 1's map now holds the copied sections' addresses.
    EXPECT_EQ(sim->state().imageMap(1)[0].address, 0x010000u);
    EXPECT_EQ(sim->state().imageMap(1)[2].address, 0x040000u);
    EXPECT_EQ(sim->state().refusedFlashRequests, 0);

    // The switch restarts the chip in the new set.
    recorder->clear();
    // The switch restarts the chip, so the test waits for one reconnection and a fresh
    // AccessoryReady, then selects the accessory again by its new id.
    ASSERT_EQ(manager->switchImageTo(1), Status::Success);
    ASSERT_TRUE(sim->waitForReconnections(1, kLong));
    std::shared_ptr<AccessoryInfo> again;
    ASSERT_TRUE(recorder->waitFor([&] {
        for (const auto& a : recorder->admin)
            if (a.event == AdminEvent::AccessoryReady)
                again = a.value.toAccessoryInfo();
        return again != nullptr;
    }, kLong));
    ASSERT_EQ(manager->setCurrent(again->accessoryId), Status::Success);
    recorder->clear();
    ASSERT_EQ(manager->getFWInfo(), Status::Success);
    ASSERT_TRUE(recorder->waitFor([&] { return !recorder->responses.empty(); }, kLong));
    const auto now = fwInfoOf(*recorder);
    ASSERT_EQ(now.size(), 6u);
    // After the restart both the current and the next set are 1.
    EXPECT_EQ(now[3], (NamedValue{"CurrentFWSet", Value(1u)}));
    EXPECT_EQ(now[4], (NamedValue{"NextFWSet", Value(1u)}));
}

// Each fault ends the update with an error event: nothing is committed and
// the manager's queue is free again.
struct FaultCase {
    const char* name;
    // Arms the fault on the plugged simulator before the update is sent.
    std::function<void(VoskFirmwareSim&)> inject;
    // Passed to plugAndSelect; false leaves out the challenge responder.
    bool responder;
    // The exact error events expected, in order.
    std::vector<StatusEvent> errors;
    // Whether any erase must have happened; the authorization cases stop before flash is touched.
    bool flashTouched;
};

class FirmwareFaultTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FirmwareFaultTest, EndsWithAnErrorAndNoCommit)
{
    const FaultCase& c = GetParam();
    VoskFirmwareSim::Options o;
    o.startInApp = false;
    ASSERT_NE(plugAndSelect(o, c.responder), nullptr);
    // The fault is armed after selection, so identification runs undisturbed.
    c.inject(*sim);

    const uint32_t address = 0x020000;
    // 12288 bytes from 0x020000 span three units up to 0x022FFF; both write faults sit in the
    // second unit, at 0x021000 and 0x021100.
    ASSERT_PRED1(accepted, manager->sendCommand("UpdateImage", address, pattern(3 * 4096, 9), 0x030000,
                                                ImageType::Firmware, false, 0, 0));
    ASSERT_TRUE(waitForEnd());
    // Give a wrongly continued update the time to reach its commit.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::vector<StatusEvent> errors;
    // Only error kinds are kept, so progress events do not disturb the comparison with c.errors.
    for (const auto& s : recorder->nonMessageStatuses())
        if (s.event == StatusEvent::ImageVerifyError || s.event == StatusEvent::ImageWriteError
            || s.event == StatusEvent::Error)
            errors.push_back(s.event);
    EXPECT_EQ(errors, c.errors);
    const auto all = outline();
    EXPECT_EQ(std::count(all.begin(), all.end(), StatusEvent::ImageUpdateFinalize), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), StatusEvent::ImageUpdateComplete), 0);
    // Neither a firmware commit nor a configuration commit happened.
    EXPECT_TRUE(sim->state().commits.empty());
    EXPECT_EQ(sim->state().configCommits, 0);
    EXPECT_EQ(!sim->flash().erases().empty(), c.flashTouched);
    EXPECT_EQ(sim->state().refusedFlashRequests, 0);
    // The failed entry still leaves the manager's queue.
    EXPECT_TRUE(eventually([&] { return manager->queuedCommands().empty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FirmwareFaultTest,
    ::testing::Values(
        FaultCase{"VerifyError", [](VoskFirmwareSim& s) { s.flash().corruptWriteAt(0x021100); }, true,
                  {StatusEvent::ImageVerifyError, StatusEvent::ImageWriteError}, true},
        FaultCase{"WriteFailure", [](VoskFirmwareSim& s) { s.failWriteAt(0x021000); }, true,
                  {StatusEvent::ImageWriteError}, true},
        FaultCase{"RefusedAuthorization", [](VoskFirmwareSim& s) { s.refuseAuthorization(true); }, true,
                  {StatusEvent::Error}, false},
        FaultCase{"NoChallengeResponder", [](VoskFirmwareSim&) {}, false, {StatusEvent::Error}, false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(FirmwareUpdateTest, RefusedCommitEndsTheUpdateWithTheRefusal)
{
    VoskFirmwareSim::Options o;
    o.startInApp = false;
    auto info = plugAndSelect(o);
    ASSERT_NE(info, nullptr);
    // Copy of set 0's map taken before the update, compared again after the refusal.
    const auto mapBefore = *info->imageMap0;
    sim->refuseCommits(true);

    ASSERT_PRED1(accepted, manager->sendCommand("UpdateImage", 0x020000, pattern(2 * 4096, 5), 0x030000,
                                                ImageType::Firmware, false, 0, 0));
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(eventually([&] { return manager->queuedCommands().empty(); }));

    // Both ImageUpdateComplete and ImageUpdateError carry Status::Failed as an int value.
    const Value refused(static_cast<int>(Status::Failed));
    std::vector<std::pair<StatusEvent, Value>> ends;
    for (const auto& s : recorder->nonMessageStatuses())
        if (s.event == StatusEvent::ImageUpdateComplete || s.event == StatusEvent::ImageUpdateError
            || s.event == StatusEvent::ImageUpdateFinalize)
            ends.emplace_back(s.event, s.value);
    EXPECT_EQ(ends, (std::vector<std::pair<StatusEvent, Value>>{{StatusEvent::ImageUpdateComplete, refused},
                                                                {StatusEvent::ImageUpdateError, refused}}));
    EXPECT_EQ(sim->state().configCommits, 0) << "nothing is configured after a refused commit";
    EXPECT_TRUE(sim->state().commits.empty());
    EXPECT_EQ(info->imageMap0->firmwareAddress, mapBefore.firmwareAddress);
    EXPECT_EQ(info->imageMap0->firmwareSize, mapBefore.firmwareSize);
    EXPECT_EQ(info->imageMap0->firmwareVersion, mapBefore.firmwareVersion);
}

// A read whose authorization fails ends with its own outcome and frees the
// queue for the write behind it.
TEST_F(FirmwareUpdateTest, ReadImageWithRefusedAuthorizationEndsAndTheWriteBehindItStarts)
{
    VoskFirmwareSim::Options o;
    o.startInApp = false;
    ASSERT_NE(plugAndSelect(o), nullptr);
    sim->refuseAuthorization(true);

    const Status read = manager->sendCommand("ReadImage", 0x020000, 4096, ImageType::Firmware, 0, 0);
    // ReadImage is taken as Submitted or Queued, unlike UpdateImage, which answers Success or
    // Queued.
    ASSERT_TRUE(read == Status::Submitted || read == Status::Queued) << toString(read);
    ASSERT_PRED1(accepted, manager->sendCommand("UpdateImage", 0x020000, pattern(4096, 1), 0x030000,
                                                ImageType::Firmware, false, 0, 0));
    ASSERT_TRUE(recorder->waitFor([&] {
        // Two Error statuses: the read's refusal, then the write's.
        return std::count_if(recorder->statuses.begin(), recorder->statuses.end(),
                             [](const Recorder::StatusCall& s) { return s.event == StatusEvent::Error; })
               == 2;
    }, kLong)) << "the read and then the write end with the refusal";
    ASSERT_TRUE(eventually([&] { return manager->queuedCommands().empty(); }));

    const auto responses = recorder->responseCalls();
    // Only the read produces a response, with Failed and no values; the write reports through
    // status events.
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].command, "ReadImage");
    EXPECT_EQ(responses[0].status, Status::Failed);
    EXPECT_TRUE(responses[0].values.empty());
    // No erase: both requests stopped at authorization.
    EXPECT_TRUE(sim->flash().erases().empty());
}

TEST_F(FirmwareUpdateTest, WithoutAResponderNoAnswerIsSentAndTheReasonIsGiven)
{
    VoskFirmwareSim::Options o;
    o.startInApp = false;
    ASSERT_NE(plugAndSelect(o, false), nullptr);
    ASSERT_PRED1(accepted,
                 manager->sendCommand("UpdateImage", 0x020000, pattern(4096, 3), 1, ImageType::Firmware, false, 0, 0));
    ASSERT_TRUE(waitForEnd());
    // Without a responder no answer reached the simulator, and the single Error's text names the
    // reason.
    EXPECT_EQ(sim->state().authResponses, 0);
    const auto texts = statusTexts(StatusEvent::Error);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("no challenge responder"), std::string::npos) << texts[0];
}

} // namespace
