// What CHttpServer needs to serve HTTPS: a private key, its certificate and
// the further certificates of the chain, each read from PEM files.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

struct CHttpSslConfig
{
    QSslKey m_Key;
    QSslCertificate m_Certificate;
    QList<QSslCertificate> m_FurtherCertificates;

    // The server speaks TLS only with both a key and a certificate.
    bool isUsable() const { return !m_Key.isNull() && !m_Certificate.isNull(); }

    // A null key or certificate when the file cannot be read or holds none.
    static QSslKey loadKey(const QString& path, QSsl::KeyAlgorithm algorithm = QSsl::Rsa,
                           const QByteArray& passPhrase = QByteArray());
    static QSslCertificate loadCertificate(const QString& path);
    static QList<QSslCertificate> loadCertificates(const QString& path);
};
