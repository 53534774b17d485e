// The Diffie-Hellman keys of the program's own public-key scheme.
#pragma once

#include "cryptography/dude/CSDH.h"
#include "cryptography/dude/CSPemKey.h"

#include <functional>

// A key pair under parameters of its own (prime and generator), written as
// key lines:
//   dh-prime-number=<p, Base64>      dh-generator=<g, decimal>
//   dh-public-key=<own public value, Base64>
//   dh-private-key=<sealed private value, Base64>   (private key data only)
// The private value is sealed in a version-1 AES container under the MD5 of
// the key pass phrase.
//
// Data are encrypted for an imported public key by agreement between a pair
// made at import and that key, then AES: the payload is "public-key=" with
// the own public value, an empty line and an AES container of the key's
// major version under the shared secret folded to the AES key length.
//
// States: generated (own pair), to encrypt for (imported public value kept
// as the peer), locked (imported sealed private value), open (private value
// unsealed). dudeEncrypt works only to encrypt for; dudeDecrypt in the states
// generated and open.
class DUDEKey : public CSPemKey
{
public:
    enum ErrorCode
    {
        E_PublicKeyRequired = -29731,
        E_PrivateKeyRequired = -29732
    };

    DUDEKey() = default;
    ~DUDEKey() override;

    // Major 1 or 2; AES 128 or 256 bits; Diffie-Hellman at least the AES
    // size, at most 5120 bits and a multiple of 8.
    bool dudeCheckVersion(int major, int dhBits, int aesBits);
    bool dudeGenerate(int major, int dhBits, int aesBits);
    // "<major>.0/DH-<prime bits>/AES-<aes bits>".
    CSVarchar dudeGetVersionString();
    bool dudeLoadVersionString(CSVarchar version);
    bool dudeImportKey(CSVarchar keyText, bool publicOnly);
    // Public lines only when passPhrase is null.
    CSVarchar dudeExportKey(std::function<bool()> isRunnable, const char* passPhrase);
    bool dudeSetPassPhrase(std::function<bool()> isRunnable, const char* passPhrase);
    CSVarchar dudeEncrypt(std::function<bool()> isRunnable, const unsigned char* data, int length);
    CSVarchar dudeDecrypt(std::function<bool()> isRunnable, CSVarchar text);

    int dudeMajorVersion() const { return m_Major; }
    int dudeAesKeyLength() const { return m_AesKeyLength; }
    CSDH* dudeDH() { return &m_DH; }

private:
    bool copyDHError();
    static CSVarbin bufferOf(const QByteArray& bytes);
    // Base64 in one line.
    CSVarchar base64Of(const QByteArray& bytes);

    int m_Major = 0;
    int m_AesKeyLength = 0;
    CSDH m_DH;
    CSVarbin m_LockedPrivateKey;
    CSVarbin m_PeerPublicKey;
};
