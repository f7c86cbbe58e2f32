/*
 * Implements the hardware bus that finds and tracks Orvix, Lumora and Zephyra headsets through
 * their clients. runBus runs one pass on the caller and starts a repeating probe timer on the
 * TimersThread worker. Each pass probes only the models that have no stored device. The clients'
 * deviceGone signals are queued to this object's thread and clear the matching member. Every
 * change is queued as an Event under m_lock, and flushEvents emits it with no lock held, so signal
 * receivers never run inside the bus's locks.
 */
#include "mac/MacHwBus.h"

#include "GlobalLogger.h"
#include "lumora/KadrelApiClient.h"
#include "lumora/LumoraDeviceImpl.h"
#include "orvix/DeviceImpl.h"
#include "orvix/R2ClibAPIClient.h"
#include "zephyra/ZephyraDeviceImpl.h"
#include "zephyra/ZephyraHidApiClient.h"
#include "zephyra/ZephyraTransport.h"

#include <QTimer>

#include <thread>

namespace Platform {

namespace {

// The pause between passes; with FromRunEnd it counts from the end of the previous pass.
constexpr unsigned kProbePeriodMs = 1000;
constexpr std::chrono::milliseconds kLumoraSettleDelay{400};
constexpr size_t kTimersCapacity = 4;

} // namespace

MacHwBus::MacHwBus(R2ClibAPIClient* codecClient, KadrelApiClient* lumoraClient, ZephyraHidApiClient* hidClient)
    : m_codecClient(codecClient),
      m_lumoraClient(lumoraClient),
      m_hidClient(hidClient),
      m_timers(std::make_unique<Utils::TimersThread>(kTimersCapacity)),
      m_sleep([](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); })
{
    // Queued connections run the removal slots on this object's thread, whatever thread the client
    // raises deviceGone on.
    if (m_codecClient)
        connect(m_codecClient, &R2ClibAPIClient::deviceGone, this, &MacHwBus::onOrvixDeviceGone,
                Qt::QueuedConnection);
    if (m_lumoraClient)
        connect(m_lumoraClient, &KadrelApiClient::deviceGone, this, &MacHwBus::onLumoraDeviceGone,
                Qt::QueuedConnection);
    if (m_hidClient)
        connect(m_hidClient, &ZephyraHidApiClient::deviceGone, this, &MacHwBus::onZephyraDeviceGone,
                Qt::QueuedConnection);
}

MacHwBus::~MacHwBus()
{
    // Closes the devices and stops the probe timer while the worker still exists.
    stopBus(true);
    // Joins the worker; a pairing task still waiting is dropped.
    m_timers.reset();
    // Delivers whatever the last pass or pairing task left queued.
    flushEvents();
}

void MacHwBus::setSleepFunction(SleepFunction sleep)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sleep = std::move(sleep);
}

void MacHwBus::runBus()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // When the timer already runs, a second runBus neither probes nor starts another timer.
        if (m_probeTimer != Utils::TimersThread::InvalidId)
            return;
    }
    // This first pass is synchronous, so devices present at start are signalled before runBus
    // returns.
    tryPorts();
    runTimer();
}

void MacHwBus::runTimer()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Checked again under the lock, because two runBus calls could both get past the first check.
    if (m_probeTimer != Utils::TimersThread::InvalidId)
        return;
    Utils::TimersThread::StartParams params;
    params.mode = Utils::TimersThread::FromRunEnd; // passes never pile up
    m_probeTimer = m_timers->startTimer(0, kProbePeriodMs, [this] { tryPorts(); }, params);
}

void MacHwBus::stopBus(bool closeDevices)
{
    if (closeDevices) {
        // Holding the pass mutex keeps these closes from interleaving with a probe or pairing on
        // the worker.
        std::lock_guard<std::mutex> pass(m_passMutex);
        // The clients' deviceGone removes the Orvix and a full Zephyra later.
        if (m_codecClient)
            m_codecClient->closeDevice();
        if (m_hidClient)
            m_hidClient->closeDevice();
        std::lock_guard<std::mutex> lock(m_lock);
        // A firmware-only Zephyra keeps no HID device open to raise deviceGone, so it is removed
        // here directly.
        if (m_fwOnly)
            removeZephyraImplUnsafe();
    }
    Utils::TimersThread::TimerId probe;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The id is taken and cleared under the lock, so a later runBus can start a fresh timer
        // and only one stopBus stops this one.
        probe = m_probeTimer;
        m_probeTimer = Utils::TimersThread::InvalidId;
    }
    // Waits for a running pass; the lock is free so that it can end.
    if (probe != Utils::TimersThread::InvalidId)
        m_timers->stopTimer(probe);
    flushEvents();
}

void MacHwBus::tryPairZephyraDongle()
{
    Utils::TimersThread::StartParams params;
    params.mode = Utils::TimersThread::FromRunStart;
    // Pairing runs on the worker, so the caller is not held up by the HID traffic.
    m_timers->startTimer(1, 0, [this] { pairDongle(); }, params);
}

void MacHwBus::pairDongle()
{
    {
        std::lock_guard<std::mutex> pass(m_passMutex);
        bool fwOnly;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            fwOnly = m_fwOnly;
        }
        // Pairs only while a firmware-only Zephyra is stored and the HID open succeeds.
        if (!fwOnly || !m_hidClient || !m_hidClient->openDevice())
            return;
        if (m_hidClient->isOpenedDongle()) {
            Devices::ZephyraTransport transport(*m_hidClient);
            transport.pairing();
        }
        // Closed again so that the firmware-only state, which never keeps the device open, still
        // holds.
        m_hidClient->closeDevice();
    }
    flushEvents();
}

void MacHwBus::tryPorts()
{
    {
        std::lock_guard<std::mutex> pass(m_passMutex);
        // The order matters: probeLumora checks for a stored Orvix, which the Orvix probe in this
        // same pass may just have set.
        probeOrvix();
        probeLumora();
        probeZephyra();
    }
    flushEvents();
}

void MacHwBus::probeOrvix()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A stored Orvix ends the probe; only deviceGone clears it.
        if (!m_codecClient || m_orvixDevice)
            return;
    }
    if (!m_codecClient->openDevice())
        return;
    auto device = std::make_shared<Devices::DeviceImpl>(m_codecClient, true);
    if (device->isValid()) {
        std::lock_guard<std::mutex> lock(m_lock);
        onDeviceDetectedUnsafe(device);
        return;
    }
    note(QtWarningMsg, "Orvix device seems to be invalid, closing...");
    // Closing leaves the client free, so the next pass tries again.
    m_codecClient->closeDevice();
}

void MacHwBus::probeLumora()
{
    bool orvixPresent;
    SleepFunction sleep;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_lumoraClient || m_lumoraDevice)
            return;
        // Copied under the lock so that the sleep below runs without holding m_lock.
        orvixPresent = m_orvixDevice != nullptr;
        sleep = m_sleep;
    }
    if (!m_lumoraClient->hasDevice())
        return;
    // Only a Lumora found with no Orvix stored waits kLumoraSettleDelay before it is built.
    if (!orvixPresent)
        sleep(kLumoraSettleDelay);
    auto device = std::make_shared<Devices::LumoraDeviceImpl>(m_lumoraClient);
    if (!device->isValid()) {
        note(QtWarningMsg, "Lumora device seems to be invalid");
        return;
    }
    // Dynamic polling is turned on only for a device that passed validation.
    m_lumoraClient->pollDynamics(true);
    std::lock_guard<std::mutex> lock(m_lock);
    onDeviceDetectedUnsafe(device);
}

void* MacHwBus::openHid()
{
    // Removal slots read this flag to post themselves again instead of waiting on the pass mutex.
    m_openingHid.exchange(true);
    void* handle = m_hidClient->openDevice();
    m_openingHid.exchange(false);
    return handle;
}

void MacHwBus::probeZephyra()
{
    if (!m_hidClient)
        return;
    Devices::SharedDeviceImpl stored;
    bool fwOnly;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        stored = m_zephyraDevice;
        fwOnly = m_fwOnly;
    }
    // A wired headset plugged in beside the dongle wins: closing the dongle
    // removes it, and the open tries the wired ids first.
    if (stored && stored->getZephyraDevice()->isDongle() && m_hidClient->isWiredDeviceConnected())
        m_hidClient->closeDevice();
    // A firmware-only device is probed again in every pass.
    if (stored && !fwOnly)
        return;

    // Reached when nothing is stored, or when a firmware-only device is stored and is probed
    // again.
    void* handle = openHid();
    if (!handle) {
        std::lock_guard<std::mutex> lock(m_lock);
        // A failed open means a stored firmware-only device has gone, since nothing else reports
        // its removal.
        if (m_fwOnly)
            removeZephyraImplUnsafe();
        return;
    }
    unsigned short vid = 0;
    unsigned short pid = 0;
    m_hidClient->getOpenedVidPid(vid, pid);
    auto full = std::make_shared<Devices::ZephyraDeviceImpl>(*m_hidClient, vid, pid, m_hidClient->getOpenedType(),
                                                            m_hidClient->isOpenedDongle());
    if (full->isValid()) {
        std::lock_guard<std::mutex> lock(m_lock);
        // A full device replaces a stored firmware-only one, and its removal is queued before the
        // arrival.
        if (m_fwOnly)
            removeZephyraImplUnsafe();
        // Kept so that onZephyraDeviceGone can match its handle against this open.
        m_zephyraHandle = handle;
        onDeviceDetectedUnsafe(full);
        return;
    }
    full.reset();
    m_hidClient->closeDevice();
    // With a firmware-only device already stored, the fallback probe is skipped.
    if (fwOnly)
        return;

    // A second open builds a firmware-only device after the full device failed validation.
    handle = openHid();
    if (!handle) {
        note(QtWarningMsg, "Zephyra device seems to be invalid, closing...");
        return;
    }
    vid = pid = 0;
    m_hidClient->getOpenedVidPid(vid, pid);
    auto fwDevice = std::make_shared<Devices::ZephyraFwOnlyDeviceImpl>(
        *m_hidClient, vid, pid, m_hidClient->getOpenedType(), m_hidClient->isOpenedDongle());
    const bool valid = fwDevice->isValid();
    // A firmware-only device never keeps the HID device open.
    m_hidClient->closeDevice();
    if (!valid) {
        note(QtWarningMsg, "Zephyra device seems to be invalid, closing...");
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    noteUnsafe(QtDebugMsg, "Zephyra device for FW update only found.");
    // The handle is stored although the device is closed; onZephyraDeviceGone ignores
    // firmware-only devices anyway.
    m_zephyraHandle = handle;
    m_fwOnly = true;
    onDeviceDetectedUnsafe(fwDevice);
}

bool MacHwBus::deferWhileOpeningHid(std::function<void()> retry)
{
    // The main thread never waits for a pass that is inside the HID open.
    if (!m_openingHid.load())
        return false;
    // The retry is posted with zero delay to a later event-loop turn and posts itself again until
    // m_openingHid is false.
    QTimer::singleShot(0, this, std::move(retry));
    return true;
}

void MacHwBus::removeDevice(Devices::SharedDeviceImpl& member, const char* text)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // When the member is already cleared, a repeated deviceGone queues no second removal.
        if (!member)
            return;
        noteUnsafe(QtDebugMsg, text);
        // The event holds its own reference, so the device survives the member reset until
        // deviceRemoved is emitted.
        m_events.push_back(Event{QtDebugMsg, nullptr, Signal::Removed, member});
        member.reset();
    }
    flushEvents();
}

void MacHwBus::onOrvixDeviceGone()
{
    if (!deferWhileOpeningHid([this] { onOrvixDeviceGone(); }))
        removeDevice(m_orvixDevice, "Orvix device removed");
}

void MacHwBus::onLumoraDeviceGone()
{
    if (!deferWhileOpeningHid([this] { onLumoraDeviceGone(); }))
        removeDevice(m_lumoraDevice, "Lumora device removed");
}

void MacHwBus::onZephyraDeviceGone(void* handle)
{
    if (deferWhileOpeningHid([this, handle] { onZephyraDeviceGone(handle); }))
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Ignored when nothing is stored, when the handle belongs to another open, or when a
        // firmware-only device is stored.
        if (!m_zephyraDevice || m_zephyraHandle != handle || m_fwOnly)
            return;
        // A handle's address may come back from a later open: while the
        // client has a device open again, this close is not the stored one's.
        if (m_hidClient->hasDevice())
            return;
        noteUnsafe(QtDebugMsg, "Zephyra device removed");
        removeZephyraImplUnsafe();
    }
    flushEvents();
}

void MacHwBus::removeZephyraImplUnsafe()
{
    // The removal is queued before the member is cleared. m_fwOnly is reset so the next pass
    // treats the slot as empty.
    m_events.push_back(Event{QtDebugMsg, nullptr, Signal::Removed, m_zephyraDevice});
    m_zephyraDevice.reset();
    m_zephyraHandle = nullptr;
    m_fwOnly = false;
}

void MacHwBus::onDeviceDetectedUnsafe(const Devices::SharedDeviceImpl& device)
{
    Devices::SharedDeviceImpl* member = nullptr;
    // Devices of any other type are dropped with no event.
    switch (device->getDeviceType()) {
    case DeviceType::Orvix: member = &m_orvixDevice; break;
    case DeviceType::Lumora: member = &m_lumoraDevice; break;
    case DeviceType::Zephyra: member = &m_zephyraDevice; break;
    default: return;
    }
    noteUnsafe(QtDebugMsg, "deviceArrived");
    *member = device;
    m_events.push_back(Event{QtDebugMsg, nullptr, Signal::Arrived, device});
}

void MacHwBus::noteUnsafe(QtMsgType level, const char* text)
{
    m_events.push_back(Event{level, text, Signal::None, nullptr});
}

void MacHwBus::note(QtMsgType level, const char* text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    noteUnsafe(level, text);
}

void MacHwBus::flushEvents()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // One thread delivers at a time, so the order of the queue is kept.
    if (m_flushing)
        return;
    m_flushing = true;
    while (!m_events.empty()) {
        Event event = std::move(m_events.front());
        m_events.pop_front();
        // Unlocked during delivery, so receivers and logging can call back into the bus without
        // blocking on m_lock.
        lock.unlock();
        if (event.text)
            GlobalLogger::Instance().message(event.level, "%s", event.text);
        if (event.signal == Signal::Arrived)
            emit deviceArrived(event.device);
        else if (event.signal == Signal::Removed)
            emit deviceRemoved(event.device);
        // The event's reference is dropped before relocking, so a device's last release never runs
        // under m_lock.
        event.device.reset();
        lock.lock();
    }
    m_flushing = false;
}

} // namespace Platform

#include "moc_MacHwBus.cpp"
