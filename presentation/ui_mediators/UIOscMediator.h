#pragma once

#include "DnsSdImpl.h"

#include <QHostAddress>
#include <QObject>
#include <QQuaternion>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QUdpSocket;

namespace UIMediators {

// Sends the head orientation as Open Sound Control datagrams to the programs
// that subscribed over UDP, every 33 ms while a subscription lasts, and
// advertises the socket by DNS-SD while the link is on. GUI thread only.
class UIOscMediator : public QObject
{
    Q_OBJECT
public:
    static constexpr int SendIntervalMs = 33;
    // Datagrams are unauthenticated: a spoofed flood must not make us stream
    // to any number of hosts, nor for longer than a day.
    static constexpr int MaxSubscribers = 16;
    static constexpr qint64 MaxDurationMs = 24 * 3600 * 1000;
    static constexpr const char* ServiceName = "Quarnel";
    static constexpr const char* ServiceType = "_ru360ri-orientation_osc._udp";

    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    // publisher may be null: then nothing is advertised. An empty clock uses
    // the steady clock.
    explicit UIOscMediator(std::unique_ptr<Platform::DnsSdImpl> publisher, QObject* parent = nullptr,
                           Clock clock = {});
    ~UIOscMediator() override;

    void setOscEnabled(bool enabled);
    void updateHeadPosition(const QQuaternion& q);

    // The socket's local port; 0 before the first switch-on.
    quint16 localPort() const;
    int subscriberCount() const { return int(m_subscribers.size()); }
    bool isSending() const;

private slots:
    void onReadyRead();
    void sendOsc();

private:
    struct Subscriber
    {
        QHostAddress address;
        quint16 port;
        qint64 expiryMs;
    };

    void subscribe(const QHostAddress& address, quint16 port, qint64 durationMs);

    QQuaternion m_head;
    std::unique_ptr<Platform::DnsSdImpl> m_publisher;
    QUdpSocket* m_socket;
    QTimer* m_timer;
    std::vector<Subscriber> m_subscribers;
    Clock m_clock;
    bool m_enabled = false;
    bool m_fullLogged = false;
};

} // namespace UIMediators
