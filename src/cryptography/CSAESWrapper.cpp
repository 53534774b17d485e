#include "cryptography/CSAESWrapper.h"

#include "cryptography/CEVPCrypter.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESBuffer.h"
#include "kernel/CGlobal.h"

#include <QDataStream>

#include <cstring>

namespace {

// Legacy data is a serialised pair of byte arrays whose first, the 16-byte
// initial vector, announces its length.
const char old_encryption_header[4] = {0x00, 0x00, 0x00, 0x10};

unsigned char* rawBytesOf(QByteArray* array)
{
    return reinterpret_cast<unsigned char*>(array->data());
}

const unsigned char* rawBytesOf(const QByteArray& array)
{
    return reinterpret_cast<const unsigned char*>(array.constData());
}

void logContainerError(const CSAES& aes)
{
    int code = 0;
    const char* message = nullptr;
    aes.aes_get_error(&code, &message);
    KL_CRITICAL << code << message;
}

CKeyAES passwordKey(const QString& password)
{
    return CKeyAES::fromByteArray(CHashMd5::hash(password));
}

} // namespace

CSAES::CryptType CSAESWrapper::getCryptType(const QByteArray& data)
{
    if (data.size() < 2)
        return CSAES::CT_Default;
    if (data.size() >= 4 && std::memcmp(data.constData(), old_encryption_header, 4) == 0)
        return CSAES::CT_Legacy;
    return static_cast<CSAES::CryptType>(static_cast<signed char>(data[1]));
}

bool CSAESWrapper::encryptWithKey(std::function<bool()> isRunnable, int version, CSAES::CryptType type,
                                  const QByteArray& source, const CKeyAES& key, QByteArray* dest)
{
    if (!dest) {
        klPrintAssert("dest", __FILE__, __LINE__);
        return false;
    }
    CSAESBuffer aes;
    // Resizing in place reuses the caller's block when it is large enough.
    dest->resize(aes.aes_encrypt_dest_len(version, source.size()));
    if (!aes.aes_encrypt_data(std::move(isRunnable), version, type, key.getData(), key.getSize(), rawBytesOf(source),
                              source.size(), rawBytesOf(dest), dest->size())) {
        logContainerError(aes);
        dest->clear();
        return false;
    }
    if (!source.isEmpty() && dest->isEmpty()) {
        KL_CRITICAL << "(source.length() > 0) && (dest->length() <= 0)" << source.size() << dest->size();
        return false;
    }
    return true;
}

bool CSAESWrapper::decryptWithKey(std::function<bool()> isRunnable, const QByteArray& source, const CKeyAES& key,
                                  QByteArray* dest, bool report)
{
    if (!dest) {
        klPrintAssert("dest", __FILE__, __LINE__);
        return false;
    }
    if (getCryptType(source) == CSAES::CT_Legacy)
        return decryptLegacy(source, key, dest, report);

    CSAESBuffer aes;
    if (source.isEmpty()) {
        dest->clear();
        return true;
    }
    dest->resize(aes.aes_decrypt_dest_len(source.size(), rawBytesOf(source)));
    if (!aes.aes_decrypt_data(std::move(isRunnable), key.getData(), key.getSize(), rawBytesOf(source), source.size(),
                              rawBytesOf(dest), dest->size())) {
        if (report)
            logContainerError(aes);
        dest->clear();
        return false;
    }
    return true;
}

bool CSAESWrapper::decryptLegacy(const QByteArray& source, const CKeyAES& key, QByteArray* dest, bool report)
{
    dest->clear();
    QByteArray iv;
    QByteArray cipherText;
    QDataStream stream(source);
    stream >> iv >> cipherText;
    if (stream.status() != QDataStream::Ok || iv.size() != CEVPCrypter::IvSize ||
        key.getSize() != CEVPCrypter::KeySize) {
        if (report)
            KL_CRITICAL << "Legacy data cannot be decrypted:" << "stream" << stream.status() << "iv" << iv.size()
                        << "key" << key.getSize();
        return false;
    }
    CEVPCrypter crypter(key, iv, false);
    QByteArray head;
    QByteArray tail;
    if (!crypter.update(cipherText, &head) || !crypter.final(&tail)) {
        if (report)
            KL_CRITICAL << "Legacy data cannot be decrypted: wrong key or damaged data";
        dest->clear();
        return false;
    }
    *dest = head + tail;
    return true;
}

bool CSAESWrapper::encryptForDAVO(std::function<bool()> isRunnable, const QByteArray& data, const QString& password,
                                  QByteArray* dest)
{
    return encryptWithKey(std::move(isRunnable), 1, CSAES::CT_Default, data, passwordKey(password), dest);
}

bool CSAESWrapper::decryptFromDAVO(std::function<bool()> isRunnable, const QByteArray& data, const QString& password,
                                   QByteArray* dest)
{
    return decryptWithKey(std::move(isRunnable), data, passwordKey(password), dest);
}

bool CSAESWrapper::encryptByPassword(std::function<bool()> isRunnable, int version, const QByteArray& data,
                                     const QString& password, QByteArray* dest)
{
    return encryptWithKey(std::move(isRunnable), version, CSAES::CT_Default, data, passwordKey(password), dest);
}

bool CSAESWrapper::decryptByPassword(std::function<bool()> isRunnable, const QByteArray& data,
                                     const QString& password, QByteArray* dest)
{
    return decryptWithKey(std::move(isRunnable), data, passwordKey(password), dest);
}
