// The object front end's system log (syslog(3) unless a test replaced it
// with iRvcLib::SetSystemLog).
#pragma once

void RvcSystemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
