// Diffie-Hellman key agreement for the program's own public-key scheme.
#pragma once

#include "cryptography/CSErrorBuffer.h"

#include <QByteArray>

#include <openssl/types.h>

// Domain parameters (prime p, generator g), one key pair under them and the
// shared secret with a peer's public value. Numbers travel as unsigned
// big-endian bytes of minimal length.
//
// The scheme's keys use 256-bit primes, which the Diffie-Hellman functions of
// OpenSSL 3 refuse ("modulus too small"). The arithmetic therefore runs on
// BIGNUMs directly, one path for every size: a safe prime of exactly the asked
// size, a private value drawn from 2..p-2, modular exponentiation in constant
// time. What the agreement itself checks (a peer value outside 2..p-2 is
// refused, the secret is left-aligned in getKeySize() bytes) is kept as the
// scheme has always done it.
//
// One thread at a time per object. Failures keep a code and message in
// getError(); the held numbers survive every failure.
class CSDH
{
public:
    enum ErrorCode
    {
        E_OutOfMemory = -6,
        E_NewFailed = -7,
        E_BnNewFailed = -8,
        E_SetWordFailed = -9,
        E_OutOfRange = -10,
        E_GenerateParametersFailed = -11,
        E_Bn2BinFailed = -12,
        E_NotInitialized = -13,
        E_GenerateKeyFailed = -14,
        E_Bin2BnFailed = -15,
        E_ComputeKeyFailed = -16
    };

    CSDH();
    virtual ~CSDH();
    CSDH(const CSDH&) = delete;
    CSDH& operator=(const CSDH&) = delete;

    // New parameters with a safe prime of bytes * 8 bits (2..50000 bytes);
    // the generator stays when one is held, else it is 2 or 5 at random. The
    // new parameters hold no key pair.
    bool generateParameters(int bytes);
    // 0 (with -13) when there is no generator.
    int getGenerator();
    // Empty (with -13) when the number is missing, or (with -12) when it is 0.
    QByteArray getPrimeNumber();
    QByteArray getPublicKey();
    QByteArray getPrivateKey();
    // The prime's size in bytes; 0 without one.
    int getKeySize() const;
    // Makes the number store; false (with -7) when that fails.
    bool initDH();
    // A key pair under the held parameters: a held private value is kept and
    // only the public value computed anew.
    bool generateKeys();
    // Each replaces one value of the pair and leaves the other.
    bool setPrivateKey(const QByteArray& value);
    bool setPublicKey(const QByteArray& value);
    // Replaces the parameters; the key pair held before is not touched.
    bool setGeneratorAndPrimeNumber(int generator, const QByteArray& prime);
    // The secret in getKeySize() bytes, left-aligned and zero-filled at the
    // end; empty on failure.
    QByteArray getSharedSecret(const QByteArray& peerPublic);

    CSErrorBuffer* getError() { return &m_Error; }
    void setError(int code);

    static void seedOpenSSL();

private:
    // What the 1.1 functions accepted at most; larger moduli only cost time.
    static constexpr int c_MaxModulusBits = 10000;

    bool hasNumbers() const { return m_Numbers != nullptr; }
    QByteArray numberBytes(const BIGNUM* number);
    static void freeNumber(BIGNUM*& number, bool secret);
    // Replaces one value of the pair with the number of the bytes.
    bool setValue(BIGNUM*& slot, const QByteArray& value, bool secret);

    // The number store: null until the first operation that needs it.
    struct Numbers;
    Numbers* m_Numbers = nullptr;
    CSErrorBuffer m_Error;
};
