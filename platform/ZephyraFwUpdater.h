#pragma once

#include "IZephyraFwUpdater.h"
#include "SpinFlag.h"
#include "corelib.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class QTimer;

namespace Platform {

class HardwareBus;

// Drives the vendor's firmware SDK: stops the hardware bus, opens a session,
// configures and starts the transfer in timed steps, collects the SDK's
// results (on its own thread), publishes them every 200 ms, gives up after
// 20 s of silence, then closes the session and runs the bus again.
class ZephyraFwUpdater : public IZephyraFwUpdater
{
    Q_OBJECT

public:
    // Monotonic milliseconds; called from the SDK thread too.
    using Clock = std::function<qint64()>;

    static constexpr int kPollIntervalMs = 200;
    static constexpr int kStepDelayMs = 1000;
    static constexpr qint64 kSilenceLimitMs = 20000;
    static constexpr unsigned kMinBatteryLevel = 20;

    ZephyraFwUpdater(QString file, HardwareBus& bus);
    ~ZephyraFwUpdater() override;

    Status getStatus(StatusParams* params) const override;
    bool start(const Devices::SharedDeviceImpl& device) override;
    virtual bool prepareLocalFile(const QString& file) = 0;

    // Replaces the clock of the silence limit; before start() only.
    void setSilenceClock(Clock clock);

    static void UpdateResultCallback(unsigned int code, unsigned int msgId, const char* msg);
    static float GenerateProgress(int percent);

protected:
    std::string m_localFilePath; // UTF-8, handed to the SDK

private:
    void startTask();
    void startUpdatingFw(unsigned short vid, unsigned short pid, SdkCmdRecipient recipient);
    void configureSdkTask();
    void startTransferTask();
    void pollStatus();
    void onResult(unsigned int code, unsigned int msgId, const char* msg);
    // Waits 100 ms on the calling thread, then records a final status.
    void setThreadStatus(Status status);
    void restartSilence();
    void setThreadProgress(float progress);

    QString m_file;
    HardwareBus& m_bus;
    QTimer* m_pollTimer;
    Status m_status = NotStarted;
    float m_progress = 0.0f;
    Clock m_clock;
    // Under g_spin_lock:
    qint64 m_silenceStart = 0;
    Status m_threadStatus = NotStarted;
    float m_threadProgress = 0.0f;
    bool m_progressChanged = false;

    bool m_dongle = false;
    unsigned short m_vid = 0;
    unsigned short m_pid = 0;
    SdkCmdRecipient m_recipient = SDK_RECIPIENT_DEVICE;
    bool m_sessionOpen = false; // main thread only
    int m_callbacksRunning = 0; // under g_currentMutex

    // The one updater the SDK's callback reports to.
    static ZephyraFwUpdater* g_current;
    static std::mutex g_currentMutex;
    static std::condition_variable g_callbacksDone;
    static Devices::SpinFlag g_spin_lock;
};

} // namespace Platform
