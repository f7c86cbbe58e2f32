#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrl>

namespace NetSim {

// One answer of the server.
struct Response
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool sendLength = true; // without it the body ends when the connection closes
    bool hold = false;      // answered only on release(); never, when not released
};

// A small HTTPS/1.1 server on 127.0.0.1 with the test authority's server
// certificate. Lives on the thread that made it; one request per connection.
class HttpsServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit HttpsServer(QObject* parent = nullptr);
    ~HttpsServer() override;

    // False when the authority could not be made or no port was free.
    bool start();
    // "https://127.0.0.1:<port>"
    QUrl baseUrl() const;
    QUrl url(const QString& path) const;

    // Presents a certificate that does not name this host, so clients must
    // refuse the connection.
    void setWrongCertificate(bool wrong) { m_wrongCertificate = wrong; }

    // Paths not routed answer 404.
    void route(const QString& path, const Response& response);
    void routeBody(const QString& path, const QByteArray& body);
    // Answers every held request of that path.
    void release(const QString& path);
    // The same with another answer than the route's.
    void release(const QString& path, const Response& response);
    // Requests received so far for the path.
    int requests(const QString& path) const { return m_requests.value(path); }
    int heldRequests(const QString& path) const;

signals:
    void requestReceived(const QString& path);

protected:
    void incomingConnection(qintptr handle) override;

private:
    struct Pending
    {
        QPointer<QSslSocket> socket;
        QString path;
    };

    void onReadyRead(QSslSocket* socket);
    void answer(QSslSocket* socket, const Response& response);

    QHash<QString, Response> m_routes;
    QHash<QString, int> m_requests;
    QHash<QSslSocket*, QByteArray> m_buffers;
    QList<Pending> m_held;
    bool m_wrongCertificate = false;
};

} // namespace NetSim
