/*
 * Serves canned HTTPS answers to tests from a loopback listener, one request per connection. Each
 * accepted socket starts TLS with the test authority's certificate and collects bytes in m_buffers
 * until the head's blank line. onReadyRead then counts the path, emits requestReceived, and either
 * answers at once, replies 404, or parks the socket in m_held when its route has hold set. release
 * later answers the parked sockets of a path, and every answer ends with Connection: close.
 */
#include "HttpsServer.h"

#include "TestCa.h"

#include <QHostAddress>

namespace NetSim {

namespace {

// Limit for a request head that has not yet reached its blank line; a client that sends more is
// aborted, so the buffer cannot grow without bound.
constexpr int kMaxRequestHead = 16 * 1024;

// Unknown codes get the generic word, so 418 yields "HTTP/1.1 418 Status".
QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

HttpsServer::HttpsServer(QObject* parent)
    : QTcpServer(parent)
{
}

HttpsServer::~HttpsServer()
{
    close();
    // Clearing the map and disconnecting before abort stop the disconnected handler from touching
    // m_buffers or calling deleteLater during teardown; the sockets are children of this server
    // and are deleted with it.
    const QList<QSslSocket*> sockets = m_buffers.keys();
    m_buffers.clear();
    for (QSslSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
    }
}

bool HttpsServer::start()
{
    // Port 0 lets the system pick a free port, which baseUrl reads back; the authority is built
    // first, so its CA is trusted before any client connects.
    return TestCa::Instance().isValid() && listen(QHostAddress::LocalHost, 0);
}

QUrl HttpsServer::baseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(serverPort()));
}

QUrl HttpsServer::url(const QString& path) const
{
    QUrl out = baseUrl();
    out.setPath(path);
    return out;
}

void HttpsServer::route(const QString& path, const Response& response)
{
    m_routes.insert(path, response);
}

void HttpsServer::routeBody(const QString& path, const QByteArray& body)
{
    Response response;
    response.body = body;
    route(path, response);
}

int HttpsServer::heldRequests(const QString& path) const
{
    int count = 0;
    for (const Pending& pending : m_held)
        count += (pending.path == path && pending.socket) ? 1 : 0;
    return count;
}

void HttpsServer::release(const QString& path)
{
    // An unrouted path is released with a default Response: 200 and an empty body.
    release(path, m_routes.value(path));
}

void HttpsServer::release(const QString& path, const Response& answerWith)
{
    Response response = answerWith;
    response.hold = false;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->path == path) {
            // The QPointer is null once the client hung up and the socket was deleted; such
            // entries are dropped without an answer.
            if (it->socket)
                answer(it->socket, response);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
}

void HttpsServer::incomingConnection(qintptr handle)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    m_buffers.insert(socket, QByteArray());
    const TestCa& ca = TestCa::Instance();
    // The flag is read when the connection is accepted, so changing it affects only later
    // connections.
    socket->setLocalCertificate(m_wrongCertificate ? ca.caCertificate() : ca.serverCertificate());
    socket->setPrivateKey(m_wrongCertificate ? ca.caKey() : ca.serverKey());
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        socket->deleteLater();
    });
    socket->startServerEncryption();
}

void HttpsServer::onReadyRead(QSslSocket* socket)
{
    auto buffer = m_buffers.find(socket);
    if (buffer == m_buffers.end())
        return;
    buffer->append(socket->readAll());
    const int end = buffer->indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer->size() > kMaxRequestHead)
            socket->abort();
        return;
    }
    // The path is the second token of the request line and keeps any query: "GET /a?x=1 HTTP/1.1"
    // gives "/a?x=1", which matches only a route with that exact text; any body is discarded.
    const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
    buffer->clear();
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    m_requests[path] += 1;
    emit requestReceived(path);

    auto route = m_routes.find(path);
    if (route == m_routes.end()) {
        Response notFound;
        notFound.status = 404;
        notFound.body = "not found";
        answer(socket, notFound);
        return;
    }
    if (route->hold) {
        m_held.append(Pending{socket, path});
        return;
    }
    answer(socket, *route);
}

void HttpsServer::answer(QSslSocket* socket, const Response& response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonOf(response.status) + "\r\n";
    if (response.sendLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(response.body);
    // The socket closes after the written data is flushed, and the disconnected handler then frees
    // it.
    socket->disconnectFromHost();
}

} // namespace NetSim
