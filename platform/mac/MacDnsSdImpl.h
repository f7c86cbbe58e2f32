#pragma once

#include "DnsSdImpl.h"

#include <dns_sd.h>

#include <memory>

class QSocketNotifier;

namespace Platform {

// Publishes through Avahi's DNS-SD compatibility library; the advertisement
// stands until the reference is released. Avahi's library moves only while
// its results are processed, so a registration is served from the event loop
// of the thread that made it.
class MacDnsSdImpl : public DnsSdImpl
{
public:
    MacDnsSdImpl();
    ~MacDnsSdImpl() override;

    MacDnsSdImpl(const MacDnsSdImpl&) = delete;
    MacDnsSdImpl& operator=(const MacDnsSdImpl&) = delete;

    bool registerService(const char* name, const char* type, unsigned short port) override;
    bool terminateService() override;

private:
    DNSServiceRef m_service = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace Platform
