#include "cryptography/HmacKeyHash.h"

#include "kernel/CGlobal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

static_assert(sizeof(HmacKeyHash) == 97, "the key record is 64 + 1 + 32 bytes");

namespace {
// Stands in for a null pointer of zero length, which the library may refuse.
const unsigned char kNothing[1] = {0};
} // namespace

HmacKeyHash::HmacKeyHash()
{
    std::memset(key, 0, sizeof key);
    terminator = 0;
    std::memset(hash, 0, sizeof hash);
}

HmacKeyHash::~HmacKeyHash()
{
    OPENSSL_cleanse(this, sizeof(HmacKeyHash));
}

const unsigned char* HmacKeyHash::finishHash()
{
    terminator = 0;
    unsigned int size = 0;
    if (EVP_Digest(key, sizeof key + 1, hash, &size, EVP_sha256(), nullptr) != 1)
        return nullptr;
    return hash;
}

const unsigned char* CSHashMac::hmac_sha512(const unsigned char* keyBytes, int keyLen, const unsigned char* data,
                                            unsigned long dataLen)
{
    unsigned int size = 0;
    if (keyLen < 0 ||
        !HMAC(EVP_sha512(), keyBytes && keyLen > 0 ? keyBytes : kNothing, keyLen, data && dataLen ? data : kNothing,
              data ? dataLen : 0, key, &size)) {
        KL_CRITICAL << "CSHashMac key generation failed!";
        std::memset(key, 0, sizeof key);
        return nullptr;
    }
    return finishHash();
}

const unsigned char* CSPKCS5::pbkdf2_hmac_sha512(const unsigned char* password, int passwordLen,
                                                 const unsigned char* salt, int saltLen, int exponent)
{
    if (exponent < 0 || exponent > MaxExponent || passwordLen < 0 || saltLen < 0) {
        KL_CRITICAL << "CSPKCS5 key generation failed!" << "exponent" << exponent;
        return nullptr;
    }
    const int iterations = (1 << exponent) + 1;
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password && passwordLen ? password : kNothing), passwordLen,
                          salt && saltLen ? salt : kNothing, saltLen, iterations, EVP_sha512(),
                          static_cast<int>(sizeof key), key) != 1) {
        KL_CRITICAL << "CSPKCS5 key generation failed!";
        std::memset(key, 0, sizeof key);
        return nullptr;
    }
    return finishHash();
}
