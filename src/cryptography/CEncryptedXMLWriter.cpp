#include "cryptography/CEncryptedXMLWriter.h"

#include "cryptography/IEncryption.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "misc/CPath.h"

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
    // Written whole or not at all: a failure leaves the old file.
    CFile file(path);
    return file.writeFile(std::move(isRunnable), m_Document, crypter);
}
