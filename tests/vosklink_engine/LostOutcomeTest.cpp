// Client commands whose accessory loses the reply or whose transmission is
// refused: each one still gets its outcome and the queue goes on.

#include "EngineTestSupport.h"

#include "platform/TimerService.h"

#include <deque>

using namespace VoskTest;

namespace {

using Outcomes = std::vector<std::pair<std::string, VoskLink::Status>>;

// The session talks to a scripted accessory; its command timer runs on a
// clock the test moves.
class LostOutcomeTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        clock = std::make_shared<Sys::ManualTimerService>();
        Sys::setTimerService(clock);
        ManagerFixture::SetUp();
        defineVolume();
        activeReadyAccessory();
        session().setTransmitter([this](const Bytes& body, uint8_t, bool, bool) {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back(body);
            if (refuseNext) {
                refuseNext = false;
                return false;
            }
            return true;
        });
        session().setOperatingState(OperatingState::Ready);
    }

    void TearDown() override
    {
        ManagerFixture::TearDown();
        Sys::setTimerService(nullptr);
    }

    size_t sentCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent.size();
    }

    // The accessory answers the last request it received with success.
    void answerLast()
    {
        Bytes body;
        {
            std::lock_guard<std::mutex> lock(mutex);
            body = sent.back();
        }
        body.resize(12);
        body[3] = 0; // status
        session().accessoryDataReceived(cat(zeros(4), body));
    }

    // The three expiries of the command timer, 5 s, 10 s and 10 s apart.
    void expireCommandTimer()
    {
        for (int s : {5, 10, 10})
            clock->advance(std::chrono::seconds(s));
    }

    Outcomes outcomes()
    {
        Outcomes out;
        for (const auto& r : recorder->responseCalls())
            out.emplace_back(r.command, r.status);
        return out;
    }

    std::shared_ptr<Sys::ManualTimerService> clock;
    std::mutex mutex;
    std::vector<Bytes> sent;
    bool refuseNext = false;
};

} // namespace

// The timer's limit alternates between a reset of the USB side and a plain
// time-out; the reset ends every queued command, the time-out the one in
// flight, and either way the link stays usable.
TEST_F(LostOutcomeTest, LostRepliesEndInResettingThenTimeOut)
{
    Outcomes completed;
    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    ASSERT_EQ(manager->sendCommand(Action::Set, {Value("Peek"), Value(1), Value(2), Value(3), Value(4)},
                                   [&](const std::string& name, const NamedValues&, Status s) {
                                       completed.emplace_back(name, s);
                                   }),
              Status::Queued);
    ASSERT_EQ(sentCount(), 1u);

    expireCommandTimer();
    EXPECT_EQ(outcomes(), (Outcomes{{"Volume", Status::TimeOut}})) << "once, although its session task ends later";
    EXPECT_EQ(completed, (Outcomes{{"Peek", Status::TimeOut}})) << "the entry that waited behind it";
    EXPECT_TRUE(manager->queuedCommands().empty());
    EXPECT_EQ(sentCount(), 1u) << "nothing dropped went out";

    recorder->clear();
    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    ASSERT_EQ(manager->sendCommand(Action::Set, {Value("Volume"), Value(4)}), Status::Queued);
    ASSERT_EQ(sentCount(), 2u) << "the queue is free after the reset";

    expireCommandTimer();
    EXPECT_EQ(outcomes(), (Outcomes{{"Volume", Status::TimeOut}}));
    const auto admin = recorder->adminCalls();
    ASSERT_EQ(admin.size(), 1u);
    EXPECT_EQ(admin[0].event, AdminEvent::TimeOut);
    ASSERT_EQ(sentCount(), 3u) << "the Set behind the lost Get went out";
    answerLast();
    EXPECT_EQ(outcomes(), (Outcomes{{"Volume", Status::TimeOut}, {"Volume", Status::Success}}));
    EXPECT_TRUE(manager->queuedCommands().empty());
}

TEST_F(LostOutcomeTest, RefusedTransmissionIsAnsweredCommFailureAndTheNextGoesOut)
{
    refuseNext = true;
    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    EXPECT_EQ(outcomes(), (Outcomes{{"Volume", Status::CommFailure}}));
    EXPECT_TRUE(manager->queuedCommands().empty());

    ASSERT_EQ(manager->sendCommand(Action::Set, {Value("Volume"), Value(4)}), Status::Queued);
    ASSERT_EQ(sentCount(), 2u);
    EXPECT_TRUE(recorder->messages().empty()) << "no busy queue";
    answerLast();
    EXPECT_EQ(outcomes(), (Outcomes{{"Volume", Status::CommFailure}, {"Volume", Status::Success}}));
}
