#pragma once

#include "AppExtensions.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include <cstdint>
#include <memory>

namespace Platform {

// The desktop's extensions. The system activity is a logind inhibitor that
// keeps the computer from idling into sleep while a firmware install runs.
class MacAppExtensions : public AppExtensions
{
    Q_OBJECT

public:
    // The application's mailbox; logind on the system bus.
    MacAppExtensions();
    // Another mailbox and the bus on which logind is asked (tests).
    MacAppExtensions(const QString& key, const QDBusConnection& systemBus);
    ~MacAppExtensions() override;

    bool areAnimationsEnabled() const override;
    void beginActivity() override;
    void endActivity() override;

private:
    QDBusConnection systemBus();

    // Held while the count is above 0; closing it releases the inhibitor.
    QDBusUnixFileDescriptor m_activity;
    uint32_t m_activityCount = 0;
    // Reached on the first activity, so a start that never needs one never
    // connects to the system bus.
    std::unique_ptr<QDBusConnection> m_systemBus;
};

} // namespace Platform
