#pragma once

#include "corelib.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace NetSim {

// Plays the Zephyra firmware SDK for tests: records every call in order,
// answers initializeSdk as told, and calls the registered result callback
// from a thread of its own, either when the test posts a result or as a
// script run by startDataTransfer and applyNewFirmware.
class ZephyraSdkDouble
{
public:
    struct Result
    {
        unsigned code = 0;
        unsigned msgId = 0;
        std::string msg;
        bool nullMsg = false;
    };

    static ZephyraSdkDouble& Instance();

    // Forgets calls and scripts, waits for pending results; initializeSdk answers 1.
    void reset();
    void setInitializeResult(int result);
    void scriptOnTransfer(std::vector<Result> results);
    void scriptOnApply(std::vector<Result> results);
    // Delivered on the SDK thread, in order.
    void post(const Result& result);

    std::vector<std::string> calls() const;
    // Never blocks: the updater's timed steps need the caller's event loop.
    bool hasCall(const std::string& call) const;
    // True once every posted result has been delivered and its callback returned.
    bool waitIdle(int timeoutMs);
    // Waits until this many callbacks have begun since the last reset.
    bool waitCallbacksStarted(int count, int timeoutMs);
    bool sessionOpen() const;

    // The C entry points.
    int onInitialize(unsigned short vid, unsigned short pid);
    void onCall(const std::string& call);
    void onRegister(CorelibUpdateResultCallback callback);
    void onClose();
    void onTransfer();
    void onApply(int level);

    ~ZephyraSdkDouble();

private:
    ZephyraSdkDouble();
    void run();
    void postLocked(const Result& result);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::deque<Result> m_queue;
    std::vector<Result> m_onTransfer;
    std::vector<Result> m_onApply;
    CorelibUpdateResultCallback m_callback = nullptr;
    int m_initializeResult = 1;
    bool m_sessionOpen = false;
    bool m_delivering = false;
    int m_started = 0;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace NetSim
