#include "MacDnsSdImpl.h"

#include "GlobalLogger.h"
#include "PlatformFactories.h"

#include <QtEndian>

namespace Platform {

MacDnsSdImpl::~MacDnsSdImpl()
{
    terminateService();
}

bool MacDnsSdImpl::registerService(const char* name, const char* type, unsigned short port)
{
    if (m_service)
        return false;
    DNSServiceRef service = nullptr;
    const DNSServiceErrorType error = DNSServiceRegister(&service, 0, 0, name, type, nullptr, nullptr,
                                                         qToBigEndian<uint16_t>(port), 0, nullptr, nullptr, nullptr);
    if (error != kDNSServiceErr_NoError) {
        GlobalLogger::Instance().message(QtWarningMsg, "DNS-SD registration failed: %d", static_cast<int>(error));
        return false;
    }
    m_service = service;
    return true;
}

bool MacDnsSdImpl::terminateService()
{
    if (!m_service)
        return false;
    DNSServiceRefDeallocate(m_service);
    m_service = nullptr;
    return true;
}

std::unique_ptr<DnsSdImpl> CreateDnsSdImpl()
{
    return std::make_unique<MacDnsSdImpl>();
}

} // namespace Platform
