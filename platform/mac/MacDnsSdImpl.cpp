/*
 * Advertises one service at a time through the DNS-SD API. registerService registers it on all
 * interfaces with the default domain and host, then watches the API's socket with a
 * QSocketNotifier. Each readable event passes the daemon's reply to DNSServiceProcessResult, which
 * calls OnRegistered. terminateService, which the destructor also runs, drops the notifier before
 * deallocating the reference, so the notifier is gone before the socket is freed.
 */
#include "MacDnsSdImpl.h"

#include "GlobalLogger.h"
#include "PlatformFactories.h"

#include <QSocketNotifier>
#include <QtEndian>

namespace Platform {

namespace {

// Only logs the outcome the daemon reports; nothing is stored, and the context pointer is unused.
void OnRegistered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name, const char* type,
                  const char*, void*)
{
    if (error == kDNSServiceErr_NoError)
        GlobalLogger::Instance().message(QtDebugMsg, "DNS-SD: %s of type %s published", name ? name : "",
                                         type ? type : "");
    else
        GlobalLogger::Instance().message(QtWarningMsg, "DNS-SD: publication failed: %d", static_cast<int>(error));
}

} // namespace

MacDnsSdImpl::MacDnsSdImpl() = default;

MacDnsSdImpl::~MacDnsSdImpl()
{
    terminateService();
}

bool MacDnsSdImpl::registerService(const char* name, const char* type, unsigned short port)
{
    // A second registration is refused while one stands; it does not replace the first.
    if (m_service)
        return false;
    DNSServiceRef service = nullptr;
    // The port goes in network byte order, so 8080 (0x1F90) is sent as the bytes 1F 90. Interface
    // 0 means all interfaces, null domain and host take the defaults, and no TXT record is sent.
    const DNSServiceErrorType error = DNSServiceRegister(&service, 0, 0, name, type, nullptr, nullptr,
                                                         qToBigEndian<uint16_t>(port), 0, nullptr, OnRegistered,
                                                         nullptr);
    if (error != kDNSServiceErr_NoError) {
        GlobalLogger::Instance().message(QtWarningMsg, "DNS-SD registration failed: %d", static_cast<int>(error));
        return false;
    }
    const int fd = DNSServiceRefSockFD(service);
    // Without a socket no reply could ever be processed, so the reference is freed and the
    // registration is undone.
    if (fd < 0) {
        DNSServiceRefDeallocate(service);
        GlobalLogger::Instance().message(QtWarningMsg, "DNS-SD registration has no connection");
        return false;
    }
    m_service = service;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        const DNSServiceErrorType result = DNSServiceProcessResult(m_service);
        if (result != kDNSServiceErr_NoError) {
            // The daemon went away: keep the registration, but stop polling a
            // connection that only reports the loss.
            GlobalLogger::Instance().message(QtWarningMsg, "DNS-SD connection lost: %d", static_cast<int>(result));
            m_notifier->setEnabled(false);
        }
    });
    return true;
}

bool MacDnsSdImpl::terminateService()
{
    if (!m_service)
        return false;
    m_notifier.reset();
    DNSServiceRefDeallocate(m_service);
    m_service = nullptr;
    return true;
}

std::unique_ptr<DnsSdImpl> CreateDnsSdImpl()
{
    return std::make_unique<MacDnsSdImpl>();
}

} // namespace Platform
