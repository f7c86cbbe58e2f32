#pragma once

// The system log and the console that VoskLink writes to. Both are
// replaceable so that tests can capture what the library writes.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VoskLink::Sys {

class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual void write(const std::string& line) = 0;
};

// syslog(3) under the identity "VoskLink".
class SyslogSystemLog : public SystemLog {
public:
    SyslogSystemLog();
    ~SyslogSystemLog() override;
    void write(const std::string& line) override;
};

// Keeps every line in memory.
class CapturingSystemLog : public SystemLog {
public:
    void write(const std::string& line) override;
    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The process-wide system log (syslog unless replaced).
std::shared_ptr<SystemLog> systemLog();
void setSystemLog(std::shared_ptr<SystemLog> log);
// Writes one always-written line to the process-wide system log.
void sysLog(const std::string& line);

// Where diagnostic lines go once they pass the debug gate: standard output
// unless a sink is installed. An empty function restores standard output.
using ConsoleSink = std::function<void(const std::string& line)>;
void setConsoleSink(ConsoleSink sink);
void consoleWrite(const std::string& text);

} // namespace VoskLink::Sys
