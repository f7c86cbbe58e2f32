/*
 * Builds a throwaway certificate authority and server certificate by running the openssl tool
 * three times in a temporary folder, then loads the PEM files into Qt objects. Instance makes it
 * once per process, on first use. The steps write the server extensions, create a self-signed
 * authority, create a server key and request, and sign that request. Any failing step sets m_error
 * and leaves the server certificate null, which isValid reports. On success the authority is added
 * to Qt's default TLS configuration, so sockets made afterwards trust the server certificate.
 */
#include "TestCa.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>

namespace NetSim {

namespace {

// Merged channels put openssl's diagnostics into the error text. A start failure, a timeout after
// 60 s, a crash or a nonzero exit all count as failure.
bool runOpenssl(const QString& dir, const QStringList& args, QString& error)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("openssl %1: %2").arg(args.join(QLatin1Char(' ')),
                                                     QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // An unreadable file yields an empty array, which becomes a null certificate or key and is
    // caught by the check after loading.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

const TestCa& TestCa::Instance()
{
    // A function-local static is built once, on the first call, even when several threads ask at
    // once.
    static const TestCa instance;
    return instance;
}

TestCa::TestCa()
{
    // The folder and its files are removed when dir goes out of scope, so everything is read into
    // memory before the constructor returns.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString path = dir.path();
    {
        QFile ext(dir.filePath(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly)
            || ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                         "basicConstraints=critical,CA:FALSE\n"
                         "keyUsage=critical,digitalSignature,keyAgreement\n"
                         "extendedKeyUsage=serverAuth\n")
                   < 0) {
            m_error = QStringLiteral("cannot write the extension file");
            return;
        }
    }
    // A P-256 key with no passphrase, so Qt can load it without a password.
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    if (!runOpenssl(path,
                    QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                        + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                      QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                      QStringLiteral("-subj"), QStringLiteral("/CN=Quarnel Test CA"),
                                      QStringLiteral("-addext"),
                                      QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                      QStringLiteral("-addext"),
                                      QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                    m_error))
        return;
    if (!runOpenssl(path,
                    QStringList{QStringLiteral("req")} + ecKey
                        + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                      QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                      QStringLiteral("/CN=localhost")},
                    m_error))
        return;
    // -CAcreateserial writes a serial file next to the authority, inside the temporary folder.
    if (!runOpenssl(path,
                    {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                     QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.crt"),
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                     QStringLiteral("server.ext")},
                    m_error))
        return;

    m_caCert = QSslCertificate(readAll(dir.filePath(QStringLiteral("ca.crt"))), QSsl::Pem);
    m_serverCert = QSslCertificate(readAll(dir.filePath(QStringLiteral("server.crt"))), QSsl::Pem);
    m_serverKey = QSslKey(readAll(dir.filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
    m_caKey = QSslKey(readAll(dir.filePath(QStringLiteral("ca.key"))), QSsl::Ec, QSsl::Pem);
    if (m_caCert.isNull() || m_serverCert.isNull() || m_serverKey.isNull() || m_caKey.isNull()) {
        m_error = QStringLiteral("openssl output unreadable");
        // Clearing the server certificate makes isValid false even when only the authority's
        // certificate or key failed to load.
        m_serverCert = QSslCertificate();
        return;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(m_caCert);
    QSslConfiguration::setDefaultConfiguration(config);
}

} // namespace NetSim
