// An XML document kept encrypted as a whole: decrypted with a crypter, then
// read through the XML reader. Plain XML is accepted too, with a warning.
#pragma once

#include "IniFile/CXMLReader.h"
#include "misc/CPath.h"

#include <QByteArray>

#include <functional>

class IEncryption;

class CEncryptedXMLReader : public CXMLReader
{
public:
    CEncryptedXMLReader() = default;

    // Not empty and not starting with an XML declaration.
    bool isEncryptedXML(const QByteArray& data) const;

    bool readEncrypted(std::function<bool()> isRunnable, const QByteArray& data, IEncryption& crypter, bool warnPlain);
    bool readEncrypted(std::function<bool()> isRunnable, const CPath& path, IEncryption& crypter);
};
