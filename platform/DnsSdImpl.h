#pragma once

namespace Platform {

// Advertises one service at a time by DNS-SD.
class DnsSdImpl
{
public:
    virtual ~DnsSdImpl() = default;
    virtual bool registerService(const char* name, const char* type, unsigned short port) = 0;
    virtual bool terminateService() = 0;
};

} // namespace Platform
