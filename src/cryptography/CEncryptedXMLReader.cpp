#include "cryptography/CEncryptedXMLReader.h"

#include "cryptography/CBasicCrypter.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"

#include <QDataStream>

bool CEncryptedXMLReader::isEncryptedXML(const QByteArray& data) const
{
    return !data.isEmpty() && !data.startsWith("<?xml version=");
}

bool CEncryptedXMLReader::readEncrypted(std::function<bool()> isRunnable, const QByteArray& data,
                                        IEncryption& crypter, bool warnPlain)
{
    if (data.isEmpty()) {
        KL_CRITICAL << "no data";
        return false;
    }
    if (data.count('\0') == data.size()) {
        KL_CRITICAL << QStringLiteral("only contains null values: %2").arg(data.size());
        return false;
    }
    QByteArray plain;
    if (isEncryptedXML(data)) {
        if (!crypter.decrypt(isRunnable, data, plain)) {
            KL_CRITICAL << "failed to decrypt ...";
            return false;
        }
    } else {
        if (warnPlain)
            KL_CRITICAL << "found non encrypted xml data ...";
        plain = data;
    }
    return loadInXMLByByteArray(plain);
}

bool CEncryptedXMLReader::readEncrypted(std::function<bool()> isRunnable, const CPath& path, IEncryption& crypter)
{
    CFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "Failed to open" << path;
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // Some files hold the document as one serialised byte array.
    QByteArray content;
    QDataStream stream(bytes);
    stream >> content;
    if (content.isEmpty())
        content = bytes;
    return readEncrypted(isRunnable, content, crypter, true);
}
