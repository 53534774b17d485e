#include "cryptography/CEncryptedXMLReader.h"

#include "cryptography/IEncryption.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"

namespace {

const char c_XmlStart[] = "<?xml version=";

} // namespace

bool CEncryptedXMLReader::isEncryptedXML(const QByteArray& data) const
{
    return !data.isEmpty() && !data.startsWith(c_XmlStart);
}

bool CEncryptedXMLReader::readEncrypted(std::function<bool()> isRunnable, const QByteArray& data,
                                        IEncryption& crypter, bool warnPlain, bool acceptPlain)
{
    if (data.isEmpty()) {
        KL_CRITICAL << "no data";
        return false;
    }
    const int zeros = data.count('\0');
    if (zeros == data.size()) {
        KL_CRITICAL << QStringLiteral("only contains null values: %2").arg(zeros);
        return false;
    }
    QByteArray plain;
    if (isEncryptedXML(data)) {
        if (!crypter.decrypt(std::move(isRunnable), data, plain)) {
            KL_CRITICAL << "failed to decrypt ...";
            return false;
        }
    } else {
        if (!acceptPlain || warnPlain)
            KL_CRITICAL << "found non encrypted xml data ...";
        if (!acceptPlain)
            return false;
        plain = data;
    }
    return loadInXMLByByteArray(plain);
}

bool CEncryptedXMLReader::readEncrypted(std::function<bool()> isRunnable, CFile& file, IEncryption& crypter,
                                        bool warnPlain, bool acceptPlain)
{
    if (!file.open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "failed to open file:" << file.fileName() << file.errorString();
        return false;
    }
    const QByteArray stored = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed) {
        KL_CRITICAL << "failed to read file:" << file.fileName();
        return false;
    }
    return readEncrypted(std::move(isRunnable), unwrapSerialisedArray(stored), crypter, warnPlain, acceptPlain);
}

bool CEncryptedXMLReader::readEncrypted(std::function<bool()> isRunnable, const CPath& path, IEncryption& crypter,
                                        bool acceptPlain)
{
    CFile file(path);
    return readEncrypted(std::move(isRunnable), file, crypter, true, acceptPlain);
}
