/*
 * Streams head orientation as OSC datagrams to UDP subscribers. Switching on binds the socket once
 * and advertises its port by DNS-SD. Each valid subscribe datagram adds or renews a subscriber
 * with a capped expiry and starts the timer. Each tick builds one quaternion message from the last
 * head position, drops expired subscribers, sends to the rest, and stops the timer once none
 * remain.
 */
#include "ui_mediators/UIOscMediator.h"

#include "DnsSdImpl.h"
#include "GlobalLogger.h"
#include "OscMessage.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>

namespace UIMediators {

UIOscMediator::UIOscMediator(std::unique_ptr<Platform::DnsSdImpl> publisher, QObject* parent, Clock clock)
    : QObject(parent), m_publisher(std::move(publisher)), m_socket(new QUdpSocket(this)), m_timer(new QTimer(this)),
      m_clock(std::move(clock))
{
    // An empty clock falls back to steady-clock milliseconds, which never run backwards, so expiry
    // comparisons hold.
    if (!m_clock) {
        m_clock = [] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    }
    m_timer->setInterval(SendIntervalMs);
    // A precise timer keeps the 33 ms spacing close, about 30 messages a second.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &UIOscMediator::sendOsc);
    connect(m_socket, &QUdpSocket::readyRead, this, &UIOscMediator::onReadyRead);
}

UIOscMediator::~UIOscMediator()
{
    // Only an enabled link can have a running timer or a registered service to undo.
    if (m_enabled) {
        m_timer->stop();
        if (m_publisher)
            m_publisher->terminateService();
        m_subscribers.clear();
    }
}

quint16 UIOscMediator::localPort() const
{
    // Reads 0 until a bind has succeeded.
    return m_socket->localPort();
}

bool UIOscMediator::isSending() const
{
    // True from the first subscription until a tick finds no subscribers or the link is switched
    // off.
    return m_timer->isActive();
}

void UIOscMediator::setOscEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled) {
        // Bound once: a later switch-on advertises the same port.
        if (m_socket->localPort() == 0)
            m_socket->bind(QHostAddress(QHostAddress::Any), 0);
        // Advertised even when binding failed, as subscribers may still reach us.
        const quint16 port = m_socket->localPort();
        const bool advertised = m_publisher && m_publisher->registerService(ServiceName, ServiceType, port);
        // The window shows no port: without DNS-SD the log is where a user finds it.
        const char* const dnsSd = advertised ? "advertised by DNS-SD as \"Quarnel\"" : "not advertised by DNS-SD";
        if (port != 0)
            GlobalLogger::Instance().message(QtInfoMsg, "Orientation link on UDP port %u, %s", unsigned(port), dnsSd);
        else
            GlobalLogger::Instance().message(QtWarningMsg, "Orientation link on without a UDP port (%s), %s",
                                             qPrintable(m_socket->errorString()), dnsSd);
        return;
    }
    // Switching off stops sending, withdraws the service and forgets every subscriber; the socket
    // stays bound.
    m_timer->stop();
    if (m_publisher)
        m_publisher->terminateService();
    m_subscribers.clear();
    // A later switch-on may log a full subscriber list again.
    m_fullLogged = false;
}

void UIOscMediator::updateHeadPosition(const QQuaternion& q)
{
    // Only stored here; several updates between ticks send just the last one.
    m_head = q;
}

void UIOscMediator::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        // Datagrams are still drained while off, so stale requests are not read after a switch-on.
        if (!m_enabled)
            continue;
        const Utils::OscFb360SubsribeMessage request(datagram.data());
        // A port beyond 16 bits is dropped before the narrowing cast; 70000, for example, would
        // otherwise become 4464.
        if (!request.valid || quint32(request.requestedPort) >= 65536u)
            continue;
        // Replies go to the sender's address but to the port it asked for, not to its source port.
        subscribe(datagram.senderAddress(), quint16(request.requestedPort), request.requestedDuration);
    }
}

void UIOscMediator::subscribe(const QHostAddress& address, quint16 port, qint64 durationMs)
{
    // The duration is capped at a day: asking 48 h at clock 1000 gives an expiry of 1000 + 86 400
    // 000.
    const qint64 expiry = m_clock() + std::min(durationMs, MaxDurationMs);
    // Address and port together identify a subscriber; a repeated request only replaces its
    // expiry, even with an earlier one.
    const auto known = std::find_if(m_subscribers.begin(), m_subscribers.end(), [&](const Subscriber& s) {
        return s.port == port && s.address.isEqual(address);
    });
    if (known != m_subscribers.end()) {
        known->expiryMs = expiry;
    } else if (int(m_subscribers.size()) < MaxSubscribers) {
        m_subscribers.push_back({address, port, expiry});
    } else {
        // Logged once per full spell; the flag resets when an expiry frees a place or the link is
        // switched off.
        if (!m_fullLogged) {
            GlobalLogger::Instance().message(QtWarningMsg, "OSC: %d subscribers already, new subscriptions refused",
                                             MaxSubscribers);
            m_fullLogged = true;
        }
        return;
    }
    if (!m_timer->isActive())
        m_timer->start();
}

void UIOscMediator::sendOsc()
{
    if (m_subscribers.empty()) {
        m_timer->stop();
        return;
    }
    // Built once per tick and sent unchanged to every subscriber, with components in the order x,
    // y, z, then scalar.
    Utils::OscMessageWriter writer("/ru360ri/orientation/quaternion", 37, 16);
    writer.addFloat32(m_head.x());
    writer.addFloat32(m_head.y());
    writer.addFloat32(m_head.z());
    writer.addFloat32(m_head.scalar());
    const QByteArray bytes = writer.getBytes();

    const qint64 now = m_clock();
    // stable_partition keeps the live subscribers in front in their order; an expiry equal to now
    // still counts as live.
    const auto expired = std::stable_partition(m_subscribers.begin(), m_subscribers.end(),
                                               [now](const Subscriber& s) { return s.expiryMs >= now; });
    if (expired != m_subscribers.end()) {
        m_subscribers.erase(expired, m_subscribers.end());
        m_fullLogged = false;
    }
    // Send results are not checked; a subscriber stays until its expiry passes.
    for (const Subscriber& s : m_subscribers)
        m_socket->writeDatagram(bytes, s.address, s.port);
}

} // namespace UIMediators
