/*
 * Stands in for a device SDK: C-linkage functions with the SDK's entry-point names forward to one
 * process-wide object. That object records each call as text and replays scripted results through
 * the registered callback. startDataTransfer and applyNewFirmware queue their scripted results,
 * and a worker thread started in the constructor pops them one at a time and runs the callback
 * outside the mutex. One mutex guards all state and one condition variable signals every change,
 * which the wait methods use to let tests block until callbacks have run. reset restores the
 * defaults between tests.
 */
#include "ZephyraSdkDouble.h"

#include <chrono>
#include <cstdio>

namespace NetSim {

ZephyraSdkDouble& ZephyraSdkDouble::Instance()
{
    static ZephyraSdkDouble instance;
    return instance;
}

ZephyraSdkDouble::ZephyraSdkDouble()
    : m_thread([this] { run(); })
{
}

ZephyraSdkDouble::~ZephyraSdkDouble()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // Runs at static destruction; once m_stop is set, the worker returns even with results still
    // queued.
    m_thread.join();
}

void ZephyraSdkDouble::run()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    for (;;) {
        // m_stop wins over a nonempty queue, so queued results are dropped on shutdown.
        m_changed.wait(guard, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        const Result result = m_queue.front();
        m_queue.pop_front();
        // The callback is copied under the lock so a concurrent register or reset cannot change it
        // mid-call. The lock is released during the call so the callback can re-enter SDK
        // functions without deadlock. A result with no callback registered still counts as
        // started.
        const CorelibUpdateResultCallback callback = m_callback;
        m_delivering = true;
        ++m_started;
        m_changed.notify_all();
        guard.unlock();
        if (callback)
            callback(result.code, result.msgId, result.nullMsg ? nullptr : result.msg.c_str());
        guard.lock();
        m_delivering = false;
        m_changed.notify_all();
    }
}

void ZephyraSdkDouble::reset()
{
    // Waits for any delivery in flight to finish, so a callback from the previous test does not
    // run against cleared state.
    waitIdle(30000);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.clear();
    m_queue.clear();
    m_onTransfer.clear();
    m_onApply.clear();
    m_callback = nullptr;
    m_initializeResult = 1;
    m_sessionOpen = false;
    m_started = 0;
}

void ZephyraSdkDouble::setInitializeResult(int result)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_initializeResult = result;
}

void ZephyraSdkDouble::scriptOnTransfer(std::vector<Result> results)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_onTransfer = std::move(results);
}

void ZephyraSdkDouble::scriptOnApply(std::vector<Result> results)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_onApply = std::move(results);
}

// The caller must hold m_mutex.
void ZephyraSdkDouble::postLocked(const Result& result)
{
    m_queue.push_back(result);
    m_changed.notify_all();
}

void ZephyraSdkDouble::post(const Result& result)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    postLocked(result);
}

std::vector<std::string> ZephyraSdkDouble::calls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_calls;
}

bool ZephyraSdkDouble::hasCall(const std::string& call) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const std::string& made : m_calls) {
        if (made == call)
            return true;
    }
    return false;
}

bool ZephyraSdkDouble::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // True once the queue is empty and no callback is running; false if the timeout passes first.
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_queue.empty() && !m_delivering; });
}

bool ZephyraSdkDouble::waitCallbacksStarted(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // m_started counts deliveries begun since reset, so a count of 2 returns once the second
    // result has been popped.
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_started >= count; });
}

bool ZephyraSdkDouble::sessionOpen() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_sessionOpen;
}

int ZephyraSdkDouble::onInitialize(unsigned short vid, unsigned short pid)
{
    char text[64];
    // vid 0x1234 and pid 0xABCD are recorded as "initializeSdk(0x1234,0xabcd)"; the text is
    // formatted before the lock is taken.
    std::snprintf(text, sizeof text, "initializeSdk(0x%04x,0x%04x)", vid, pid);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.emplace_back(text);
    // Only a result of 1 opens a session.
    m_sessionOpen = m_initializeResult == 1;
    m_changed.notify_all();
    return m_initializeResult;
}

void ZephyraSdkDouble::onCall(const std::string& call)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(call);
    m_changed.notify_all();
}

void ZephyraSdkDouble::onRegister(CorelibUpdateResultCallback callback)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.emplace_back("registerUpdateResultCallback");
    m_callback = callback;
    m_changed.notify_all();
}

void ZephyraSdkDouble::onClose()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.emplace_back("closeSdk");
    m_sessionOpen = false;
    m_changed.notify_all();
}

void ZephyraSdkDouble::onTransfer()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.emplace_back("startDataTransfer");
    // The script is not consumed: every call queues the whole list again, in order.
    for (const Result& result : m_onTransfer)
        postLocked(result);
    m_changed.notify_all();
}

void ZephyraSdkDouble::onApply(int level)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back("applyNewFirmware(" + std::to_string(level) + ")");
    for (const Result& result : m_onApply)
        postLocked(result);
    m_changed.notify_all();
}

} // namespace NetSim

using NetSim::ZephyraSdkDouble;

extern "C" {

int initializeSdk(unsigned short vid, unsigned short pid)
{
    return ZephyraSdkDouble::Instance().onInitialize(vid, pid);
}

void setTargetDevice(SdkCmdRecipient recipient)
{
    // These recorded strings are what hasCall matches; an enum value of 2 gives
    // "setTargetDevice(2)".
    ZephyraSdkDouble::Instance().onCall("setTargetDevice(" + std::to_string(static_cast<int>(recipient)) + ")");
}

void registerUpdateResultCallback(CorelibUpdateResultCallback callback)
{
    ZephyraSdkDouble::Instance().onRegister(callback);
}

void requestDFUInfo(void)
{
    ZephyraSdkDouble::Instance().onCall("requestDFUInfo");
}

void setDfuMode(int mode)
{
    ZephyraSdkDouble::Instance().onCall("setDfuMode(" + std::to_string(mode) + ")");
}

void setBatteryLevel(int level)
{
    ZephyraSdkDouble::Instance().onCall("setBatteryLevel(" + std::to_string(level) + ")");
}

void setDfuAgentFilepath(const char* path)
{
    // A null path is recorded as "setDfuAgentFilepath(null)".
    ZephyraSdkDouble::Instance().onCall(std::string("setDfuAgentFilepath(") + (path ? path : "null") + ")");
}

void setPingTimerFlag(int flag)
{
    ZephyraSdkDouble::Instance().onCall("setPingTimerFlag(" + std::to_string(flag) + ")");
}

void startDataTransfer(void)
{
    ZephyraSdkDouble::Instance().onTransfer();
}

void applyNewFirmware(int level)
{
    ZephyraSdkDouble::Instance().onApply(level);
}

void closeSdk(void)
{
    ZephyraSdkDouble::Instance().onClose();
}
}
