// An XML document stored or received encrypted as a whole: decrypted, then
// parsed into the reader's document.
//
// Plain XML where encrypted XML is expected would let a planted record in;
// only callers that migrate records written before encryption accept it.
#pragma once

#include "IniFile/CXMLReader.h"

#include <QByteArray>

#include <functional>

class CFile;
class CPath;
class IEncryption;

class CEncryptedXMLReader : public CXMLReader
{
public:
    CEncryptedXMLReader() = default;
    ~CEncryptedXMLReader() override = default;

    // Not empty and not starting with "<?xml version=".
    bool isEncryptedXML(const QByteArray& data) const;

    // Plain XML is read only with acceptPlain, and then logged unless
    // warnPlain is false.
    bool readEncrypted(std::function<bool()> isRunnable, const QByteArray& data, IEncryption& crypter,
                       bool warnPlain, bool acceptPlain = false);
    // The whole file, also as a serialised byte array.
    bool readEncrypted(std::function<bool()> isRunnable, CFile& file, IEncryption& crypter, bool warnPlain,
                       bool acceptPlain = false);
    bool readEncrypted(std::function<bool()> isRunnable, const CPath& path, IEncryption& crypter,
                       bool acceptPlain = false);
};
