#include "cryptography/CEncryptedXMLWriter.h"

#include "cryptography/IEncryption.h"
#include "kernel/CGlobal.h"
#include "misc/CPath.h"

#include <QSaveFile>

CEncryptedXMLWriter::CEncryptedXMLWriter()
    : m_Buffer(&m_Document)
{
    m_Buffer.open(QIODevice::WriteOnly);
    setDevice(&m_Buffer);
}

CEncryptedXMLWriter::~CEncryptedXMLWriter()
{
    setDevice(nullptr);
}

bool CEncryptedXMLWriter::writeEncrypted(std::function<bool()> isRunnable, QByteArray& out, IEncryption& crypter)
{
    if (m_Document.isEmpty()) {
        KL_CRITICAL << "nothing to encrypt ...";
        return false;
    }
    return crypter.encrypt(std::move(isRunnable), m_Document, out);
}

bool CEncryptedXMLWriter::writeEncrypted(std::function<bool()> isRunnable, const CPath& path, IEncryption& crypter)
{
    if (m_Document.isEmpty()) {
        KL_CRITICAL << "nothing to encrypt ...";
        return false;
    }
    QByteArray encrypted;
    if (!crypter.encrypt(std::move(isRunnable), m_Document, encrypted))
        return false;
    QSaveFile file(path.absolutePathAndName(false, false));
    if (!file.open(QIODevice::WriteOnly) || file.write(encrypted) != encrypted.size() || !file.commit()) {
        KL_CRITICAL << "failed to write file:" << path << file.errorString();
        return false;
    }
    return true;
}
