#include "app/CCredentialDigest.h"

#include "kernel/CGlobal.h"

#include <QMessageAuthenticationCode>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace {

const int c_CredentialKeySize = 32;

// Made on first use; a process that cannot get random bytes compares
// nothing rather than compare under a guessable key.
QByteArray credentialKey()
{
    static const QByteArray key = [] {
        QByteArray bytes(c_CredentialKeySize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()) != 1) {
            KL_CRITICAL << "No random key for the login pages' repeat check";
            return QByteArray();
        }
        return bytes;
    }();
    return key;
}

} // namespace

CCredentialDigest::CCredentialDigest(std::initializer_list<QString> values)
    : m_Mac(mac(values))
{
}

QByteArray CCredentialDigest::mac(std::initializer_list<QString> values)
{
    const QByteArray key = credentialKey();
    if (key.isEmpty())
        return QByteArray();
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, key);
    for (const QString& value : values) {
        // Each value behind its length, so that no two splits of one text
        // give the same input.
        const QByteArray utf8 = value.toUtf8();
        code.addData(QByteArray::number(utf8.size()) + ':');
        code.addData(utf8);
    }
    return code.result();
}

bool CCredentialDigest::matches(std::initializer_list<QString> values) const
{
    if (m_Mac.isEmpty())
        return false;
    const QByteArray other = mac(values);
    return other.size() == m_Mac.size() &&
           CRYPTO_memcmp(other.constData(), m_Mac.constData(), static_cast<size_t>(m_Mac.size())) == 0;
}
