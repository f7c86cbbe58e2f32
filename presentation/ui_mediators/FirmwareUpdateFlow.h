#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class App;

namespace UIMediators {

// Why a firmware update did not start. The page only says that it did not;
// the log says which check refused it.
enum class Refusal
{
    UpdateRunning,
    NoUpdateReady,
    NotRealHeadset,
    OtherHeadset,
    NoSavedFirmware,
    NoDownloadedFirmware,
    NotMade,
    NotReady,      // with the updater's status
    BundleRefused, // with the updater's status
    StartRefused,
};

// The part of an update that does not depend on the updater's type.
class FirmwareUpdateActivity
{
public:
    FirmwareUpdateActivity(const char* headset, App* app) : m_headset(headset), m_app(app) {}

    // Logs the reason; false, for a caller that answers with it.
    bool refuse(Refusal reason, int status = 0) const;

protected:
    void beginActivity() const;
    void endActivity() const;

private:
    const char* m_headset;
    App* m_app;
};

// One firmware update at a time for a mediator: makes the updater through a
// factory that tests replace, relays its status and progress signals to the
// mediator, holds the application's activity while it runs and lets go of it
// at its end. GUI thread only; the updaters publish there, and a connection
// from another thread would be queued.
template <typename Updater, typename... MakeArgs>
class FirmwareUpdateFlow : public FirmwareUpdateActivity
{
public:
    using Factory = std::function<std::unique_ptr<Updater>(MakeArgs...)>;
    using Status = typename Updater::Status;
    using StatusParams = typename Updater::StatusParams;

    // ready: the updater's status while it waits to start; notReady: what a
    // fresh updater in any other status is refused with.
    FirmwareUpdateFlow(const char* headset, App* app, Factory factory, Status ready,
                       Refusal notReady = Refusal::NotReady)
        : FirmwareUpdateActivity(headset, app), m_factory(std::move(factory)), m_ready(ready), m_notReady(notReady)
    {
    }
    FirmwareUpdateFlow(const FirmwareUpdateFlow&) = delete;
    FirmwareUpdateFlow& operator=(const FirmwareUpdateFlow&) = delete;
    // A running update is abandoned with its updater.
    ~FirmwareUpdateFlow() { drop(); }

    bool running() const { return m_updater != nullptr; }
    Updater* updater() const { return m_updater.get(); }
    Status status() const { return m_updater->getStatus(nullptr); }

    // A new updater in place of any earlier one. False, with none kept and
    // the reason logged, unless it waits to start.
    bool make(MakeArgs... args)
    {
        drop();
        m_updater = m_factory(std::forward<MakeArgs>(args)...);
        if (!m_updater)
            return refuse(Refusal::NotMade);
        const Status status = m_updater->getStatus(nullptr);
        if (status == m_ready)
            return true;
        drop();
        return refuse(m_notReady, static_cast<int>(status));
    }

    // Publishes the updater's first status through onStatus, then relays
    // both of its signals to the receiver.
    template <typename Receiver>
    void follow(Receiver* receiver, void (Receiver::*onStatus)(), void (Receiver::*onProgress)())
    {
        (receiver->*onStatus)();
        if (!m_updater)
            return;
        m_relays[0] = QObject::connect(m_updater.get(), &Updater::sigStatusChanged, receiver, onStatus);
        m_relays[1] = QObject::connect(m_updater.get(), &Updater::sigProgressChanged, receiver, onProgress);
    }

    // Runs begin (the updater's start or recover). True when it started, the
    // application's activity held; else the updater is let go and the
    // reason logged.
    template <typename Begin>
    bool start(Begin&& begin)
    {
        if (m_updater && std::forward<Begin>(begin)(*m_updater)) {
            beginActivity();
            return true;
        }
        drop();
        return refuse(Refusal::StartRefused);
    }

    // At an end status, from inside one of the updater's own signals: it
    // stops reaching the mediator at once and is deleted once that emit has
    // returned.
    void finish()
    {
        endActivity();
        cutRelays();
        if (QObject* done = m_updater.release())
            done->deleteLater();
    }

    // Not from inside one of the updater's signals.
    void drop()
    {
        cutRelays();
        m_updater.reset();
    }

    // The updater's progress record; false when none runs.
    bool readProgress(StatusParams& params) const
    {
        if (!m_updater)
            return false;
        m_updater->getStatus(&params);
        return true;
    }

    // Stores the updater's progress in progress; true when it changed.
    bool takeProgress(float& progress) const
    {
        StatusParams params{};
        if (!readProgress(params) || params.progress == progress)
            return false;
        progress = params.progress;
        return true;
    }

private:
    void cutRelays()
    {
        for (QMetaObject::Connection& relay : m_relays)
            QObject::disconnect(relay);
    }

    Factory m_factory;
    const Status m_ready;
    const Refusal m_notReady;
    std::unique_ptr<Updater> m_updater;
    QMetaObject::Connection m_relays[2];
};

} // namespace UIMediators
