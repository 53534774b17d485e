// An XML document written in memory and stored or sent encrypted as a whole.
#pragma once

#include "cryptography/CXmlStreamWriter.h"

#include <QBuffer>
#include <QByteArray>

#include <functional>

class CPath;
class IEncryption;

class CEncryptedXMLWriter : public CXmlStreamWriter
{
public:
    CEncryptedXMLWriter();
    ~CEncryptedXMLWriter() override;

    // The plain XML written so far.
    QByteArray getUnencrypted() const { return m_Document; }

    // The document stays, so it can be written again with another crypter.
    bool writeEncrypted(std::function<bool()> isRunnable, QByteArray& out, IEncryption& crypter);
    // Replaces the file whole, or leaves it as it was.
    bool writeEncrypted(std::function<bool()> isRunnable, const CPath& path, IEncryption& crypter);

private:
    QByteArray m_Document;
    QBuffer m_Buffer;
};
