#pragma once

#include "DnsSdImpl.h"

#include <dns_sd.h>

namespace Platform {

// Publishes through Avahi's DNS-SD compatibility library; the advertisement
// stands until the reference is released.
class MacDnsSdImpl : public DnsSdImpl
{
public:
    MacDnsSdImpl() = default;
    ~MacDnsSdImpl() override;

    MacDnsSdImpl(const MacDnsSdImpl&) = delete;
    MacDnsSdImpl& operator=(const MacDnsSdImpl&) = delete;

    bool registerService(const char* name, const char* type, unsigned short port) override;
    bool terminateService() override;

private:
    DNSServiceRef m_service = nullptr;
};

} // namespace Platform
