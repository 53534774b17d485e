// Keyed hashes and password-based key derivation that always yield 32 bytes
// of key material.
#pragma once

// A 64-byte HMAC-SHA-512 or PBKDF2 output, a zero byte, and the SHA-256 of
// those 65 bytes. Callers use the hash as key material, not the key field.
struct HmacKeyHash
{
    unsigned char key[64];
    unsigned char terminator;
    unsigned char hash[32];

    HmacKeyHash();
    ~HmacKeyHash();
    HmacKeyHash(const HmacKeyHash&) = delete;
    HmacKeyHash& operator=(const HmacKeyHash&) = delete;

protected:
    // Fills the hash from the key field and the terminator.
    const unsigned char* finishHash();
};

struct CSHashMac : HmacKeyHash
{
    // HMAC-SHA-512 of data under key; the 32-byte hash, or null when the
    // library fails.
    const unsigned char* hmac_sha512(const unsigned char* key, int keyLen, const unsigned char* data,
                                     unsigned long dataLen);
};

struct CSPKCS5 : HmacKeyHash
{
    // The highest exponent whose iteration count 2^n + 1 still fits.
    static constexpr int MaxExponent = 30;

    // PBKDF2 with HMAC-SHA-512, 2^exponent + 1 iterations, 64 bytes of
    // output; the 32-byte hash, or null when the exponent is out of range or
    // the derivation fails: a failure never leaves a fixed, guessable key.
    const unsigned char* pbkdf2_hmac_sha512(const unsigned char* password, int passwordLen, const unsigned char* salt,
                                            int saltLen, int exponent);
};
