#pragma once

#include "HardwareBus.h"
#include "TimersThread.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace Platform {

class KadrelApiClient;
class R2ClibAPIClient;
class ZephyraHidApiClient;

// Probes the three headset models once a second (the first pass on the
// caller of runBus, later ones on the bus's worker), keeps at most one device
// per model and turns each client's deviceGone into deviceRemoved.
//
// One mutex serialises the bus's headset traffic (passes, pairing, the closes
// of stopBus); another guards the state briefly. Log lines and signals are
// queued under the state lock and delivered in order with no lock held, so
// receivers see each model's removal before the next arrival.
class MacHwBus : public HardwareBus
{
    Q_OBJECT

public:
    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    // Over the process-wide clients.
    MacHwBus();
    // The clients are not owned; a null client leaves its model out.
    MacHwBus(R2ClibAPIClient* codecClient, KadrelApiClient* lumoraClient, ZephyraHidApiClient* hidClient);
    ~MacHwBus() override;

    // The pause before constructing a Lumora while no Orvix is present;
    // tests replace the real sleep.
    void setSleepFunction(SleepFunction sleep);

public slots:
    void runBus() override;
    void stopBus(bool closeDevices) override;
    void tryPairZephyraDongle() override;

private slots:
    void onOrvixDeviceGone();
    void onLumoraDeviceGone();
    void onZephyraDeviceGone(void* handle);

private:
    enum class Signal
    {
        None,
        Arrived,
        Removed,
    };
    struct Event
    {
        QtMsgType level = QtDebugMsg;
        const char* text = nullptr;
        Signal signal = Signal::None;
        Devices::SharedDeviceImpl device;
    };

    void runTimer();
    void tryPorts();
    void probeOrvix();
    void probeLumora();
    void probeZephyra();
    void pairDongle();
    void* openHid();
    // The removal slots wait while a pass is inside the HID open: true when
    // the call was posted again for later.
    bool deferWhileOpeningHid(std::function<void()> retry);
    void removeDevice(Devices::SharedDeviceImpl& member, const char* text);

    // The caller holds m_lock.
    void removeZephyraImplUnsafe();
    void onDeviceDetectedUnsafe(const Devices::SharedDeviceImpl& device);
    void noteUnsafe(QtMsgType level, const char* text);

    void note(QtMsgType level, const char* text);
    // Delivers the queued log lines and signals, oldest first.
    void flushEvents();

    R2ClibAPIClient* const m_codecClient;
    KadrelApiClient* const m_lumoraClient;
    ZephyraHidApiClient* const m_hidClient;

    std::mutex m_passMutex;
    mutable std::mutex m_lock;
    std::unique_ptr<Utils::TimersThread> m_timers;
    Utils::TimersThread::TimerId m_probeTimer = Utils::TimersThread::InvalidId;
    Devices::SharedDeviceImpl m_orvixDevice;
    Devices::SharedDeviceImpl m_lumoraDevice;
    Devices::SharedDeviceImpl m_zephyraDevice;
    void* m_zephyraHandle = nullptr;
    bool m_fwOnly = false;
    std::atomic<bool> m_openingHid{false};
    std::deque<Event> m_events;
    bool m_flushing = false;
    SleepFunction m_sleep;
};

} // namespace Platform
