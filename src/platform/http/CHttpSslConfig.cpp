#include "platform/http/CHttpSslConfig.h"

#include <QFile>

namespace {

// Key and certificate files are small; anything larger is no PEM file of ours.
const qint64 kLargestPemFile = 1024 * 1024;

bool readPemFile(const QString& path, QByteArray* contents)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestPemFile)
        return false;
    *contents = file.readAll();
    return true;
}

} // namespace

QSslKey CHttpSslConfig::loadKey(const QString& path, QSsl::KeyAlgorithm algorithm, const QByteArray& passPhrase)
{
    QByteArray pem;
    if (!readPemFile(path, &pem))
        return QSslKey();
    return QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey, passPhrase);
}

QSslCertificate CHttpSslConfig::loadCertificate(const QString& path)
{
    const QList<QSslCertificate> certificates = loadCertificates(path);
    return certificates.isEmpty() ? QSslCertificate() : certificates.first();
}

QList<QSslCertificate> CHttpSslConfig::loadCertificates(const QString& path)
{
    QByteArray pem;
    if (!readPemFile(path, &pem))
        return {};
    return QSslCertificate::fromData(pem, QSsl::Pem);
}
