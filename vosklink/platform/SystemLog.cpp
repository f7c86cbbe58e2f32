/*
 * Sends always-written lines to a replaceable system log, syslog by default, and diagnostic text
 * to a replaceable console sink or standard output. The log slot swaps atomically through
 * Replaceable, while the sink slot is a shared pointer guarded by its own mutex. Each is copied
 * before use, so a replacement cannot free it mid-write.
 */
#include "SystemLog.h"

#include "Replaceable.h"

#include <cstdio>
#include <syslog.h>

namespace VoskLink::Sys {

SyslogSystemLog::SyslogSystemLog()
{
    openlog("VoskLink", LOG_PID, LOG_USER);
}

SyslogSystemLog::~SyslogSystemLog()
{
    closelog();
}

void SyslogSystemLog::write(const std::string& line)
{
    // The line is passed through "%s" so that percent signs in it are printed, not read as a
    // format.
    syslog(LOG_NOTICE, "%s", line.c_str());
}

void CapturingSystemLog::write(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
}

std::vector<std::string> CapturingSystemLog::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool CapturingSystemLog::contains(const std::string& fragment) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
        if (l.find(fragment) != std::string::npos)
            return true;
    return false;
}

void CapturingSystemLog::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

namespace {

Replaceable<SystemLog>& logSlot()
{
    // Lives for the process, as does the work that logs.
    static auto* slot = new Replaceable<SystemLog>([] { return std::make_shared<SyslogSystemLog>(); });
    return *slot;
}

std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<ConsoleSink>& sinkSlot()
{
    // This slot is never freed, so writes made while static destructors run still find it.
    static auto* slot = new std::shared_ptr<ConsoleSink>;
    return *slot;
}

} // namespace

std::shared_ptr<SystemLog> systemLog()
{
    return logSlot().get();
}

void setSystemLog(std::shared_ptr<SystemLog> log)
{
    logSlot().set(std::move(log));
}

void sysLog(const std::string& line)
{
    // Take a reference first so that the log stays alive during the write
    // even if another thread replaces it.
    auto log = systemLog();
    log->write(line);
}

void setConsoleSink(ConsoleSink sink)
{
    std::shared_ptr<ConsoleSink> p;
    // An empty function leaves p null, which sends later writes back to standard output.
    if (sink)
        p = std::make_shared<ConsoleSink>(std::move(sink));
    std::lock_guard<std::mutex> lock(sinkMutex());
    sinkSlot() = std::move(p);
}

void consoleWrite(const std::string& text)
{
    std::shared_ptr<ConsoleSink> sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        // The sink is copied under the lock and called outside it, so a sink may take its time or
        // replace itself without blocking other writers.
        sink = sinkSlot();
    }
    if (sink) {
        (*sink)(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushing on each call makes the text appear at once even when stdout is buffered.
    std::fflush(stdout);
}

} // namespace VoskLink::Sys
