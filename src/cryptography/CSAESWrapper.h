// Encryption of byte arrays in the AES container, with a key or a password,
// and the reading of data in the legacy form.
#pragma once

#include "cryptography/CSAES.h"

#include <QByteArray>
#include <QString>

#include <functional>

class CKeyAES;

class CSAESWrapper
{
public:
    // 0 for fewer than 2 bytes, 255 for the legacy form, otherwise byte 1 read
    // as a signed byte (a stored 0xFF gives -1).
    static CSAES::CryptType getCryptType(const QByteArray& data);

    // On failure the container error is logged and dest is left empty.
    static bool encryptWithKey(std::function<bool()> isRunnable, int version, CSAES::CryptType type,
                               const QByteArray& source, const CKeyAES& key, QByteArray* dest);
    // A container, or data in the legacy form; the caller chose the key by
    // the crypt type. Without report, data that does not open leaves no
    // line in the log: for a look at bytes that may be no data of ours.
    // Only a container's check tells the right key and whole data from
    // chance: the legacy form has none, and about one random array in 300
    // opens in it with any key.
    static bool decryptWithKey(std::function<bool()> isRunnable, const QByteArray& source, const CKeyAES& key,
                               QByteArray* dest, bool report = true);

    // Version 1, crypt type 0, AES-128 under the MD5 of the password: what the
    // older host protocol and its server test exchange.
    static bool encryptForDAVO(std::function<bool()> isRunnable, const QByteArray& data, const QString& password,
                               QByteArray* dest);
    static bool decryptFromDAVO(std::function<bool()> isRunnable, const QByteArray& data, const QString& password,
                                QByteArray* dest);

    // Both key with the MD5 of the password, so each reads the other's data.
    static bool encryptByPassword(std::function<bool()> isRunnable, int version, const QByteArray& data,
                                  const QString& password, QByteArray* dest);
    static bool decryptByPassword(std::function<bool()> isRunnable, const QByteArray& data, const QString& password,
                                  QByteArray* dest);

private:
    static bool decryptLegacy(const QByteArray& source, const CKeyAES& key, QByteArray* dest, bool report);
};
