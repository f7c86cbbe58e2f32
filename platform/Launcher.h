#pragma once

#include <QString>

#include <memory>

class QSharedMemory;

namespace Platform {

// Tells whether another instance of the application runs for this user: the
// first instance holds a named shared-memory segment for its whole life.
class Launcher
{
public:
    static const char* const kLaunchKey;

    Launcher();
    // The same over a segment of another name (tests run apart from the
    // application and from each other).
    explicit Launcher(const QString& key);
    virtual ~Launcher();

    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Found once, by the constructor.
    virtual bool isOtherInstanceRunning() const;

private:
    std::unique_ptr<QSharedMemory> m_memory;
    bool m_otherRunning = false;
};

} // namespace Platform
