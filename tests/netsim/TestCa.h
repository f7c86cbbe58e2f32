#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace NetSim {

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, made with the openssl tool on first use and trusted by this
// process only (added to Qt's default TLS configuration).
class TestCa
{
public:
    // The process-wide instance; isValid() tells whether making it worked.
    static const TestCa& Instance();

    bool isValid() const { return !m_serverCert.isNull() && !m_serverKey.isNull(); }
    const QString& error() const { return m_error; }
    const QSslCertificate& caCertificate() const { return m_caCert; }
    const QSslCertificate& serverCertificate() const { return m_serverCert; }
    const QSslKey& serverKey() const { return m_serverKey; }
    // The authority's own pair: a certificate that does not name 127.0.0.1.
    const QSslKey& caKey() const { return m_caKey; }

private:
    TestCa();

    QSslCertificate m_caCert;
    QSslCertificate m_serverCert;
    QSslKey m_serverKey;
    QSslKey m_caKey;
    QString m_error;
};

} // namespace NetSim
