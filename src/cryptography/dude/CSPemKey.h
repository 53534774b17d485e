// RSA keys of the program's own public-key scheme, in PEM, and the RSA
// payload of its messages.
#pragma once

#include "cryptography/dude/CSBaseKey.h"

#include <openssl/types.h>

// An RSA key held by OpenSSL (EVP only): generation, import and export of
// PEM text, and encryption for the key.
//
// Public key data: CR LF and a PUBLIC KEY block. Private key data:
// "pkey-enc=true" or "pkey-enc=false", CR LF, an empty line and a PKCS #8
// block (ENCRYPTED PRIVATE KEY under DES-EDE3-CBC, or PRIVATE KEY).
//
// RSA payload: CR LF, then blocks of a 16-bit little-endian length (always
// k, the modulus length in bytes) and k bytes of RSA-OAEP (SHA-1, MGF1-SHA-1,
// empty label). The plaintexts, joined, are the data followed by
// SHA-256(data || integrity constant); each carries at most k - 42 bytes.
class CSPemKey : public CSBaseKey
{
public:
    enum ErrorCode
    {
        E_Pem = -29000,
        E_PemNoKey = -1
    };

    CSPemKey() = default;
    ~CSPemKey() override;

    static const char* pemGetVersionString() { return "1.0/RSA/PEM"; }
    // Major version 1 and "RSA/PEM" behind the first "/" after the ".";
    // anything else gives -29736. Nothing is stored.
    bool pemLoadVersionString(CSVarchar version);

    // A new pair with public exponent 65537.
    bool pemGenerate(int bits);
    // Reads the private block of keyData when there is one, else the public
    // block. The key's version text must already be that of keyData. A
    // "pkey-enc=false" block is read without pass phrase.
    bool pemImportKey(CSVarchar keyData, const char* passPhrase);
    CSVarchar pemExportPublicKey();
    // Always encrypted under passPhrase: a null or empty pass phrase, or a
    // failed encryption, gives a null result, never a key in the clear.
    CSVarchar pemExportPrivateKey(const char* passPhrase);
    CSVarchar pemEncrypt(const unsigned char* data, int length);
    // text: a header of lines ending in an empty line, then the blocks.
    CSVarbin pemDecrypt(CSVarchar text);

    bool hasPemKey() const { return m_PKey != nullptr; }
    // The modulus length in bytes; 0 without a key.
    int pemKeySize() const;

private:
    bool encryptBlock(EVP_PKEY_CTX* ctx, const unsigned char* piece, int n, int k, CSVarchar& out);
    bool decryptBlock(EVP_PKEY_CTX* ctx, const unsigned char* block, int n, int k, CSVarbin& out);
    static void generateSha256(const unsigned char* data, int length, unsigned char* digest);
    static bool checkSha256(const unsigned char* data, int length, const unsigned char* digest);
    // Takes the earliest error of this thread's OpenSSL queue into the key's
    // error and clears the queue; always false.
    bool pemErrorOccurred();
    void freeKey();

    EVP_PKEY* m_PKey = nullptr;
};
