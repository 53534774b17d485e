// The digest context shared by the MD5 and SHA-256 classes of the low-level
// cryptographic code.
#pragma once

#include "cryptography/CSVarbin.h"
#include "cryptography/CSVarchar.h"

#include <openssl/types.h>

// A digest finalises its context; after that it serves a new digest only
// once it has been initialised again.
class CSDigest
{
public:
    CSDigest(const CSDigest&) = delete;
    CSDigest& operator=(const CSDigest&) = delete;

protected:
    enum Algorithm { MD5, SHA256 };
    explicit CSDigest(Algorithm algorithm);
    ~CSDigest();

    void init();
    void append(const unsigned char* p, int n);
    // The bytes of a zero-terminated text, without the terminator.
    void appendText(const char* s);
    // Finalises; the digest stays readable until the next init.
    unsigned char* finish();
    int length() const { return m_length; }
    // A new buffer with the digest of the text (null when out of memory).
    CSVarbin digestOf(const char* text);
    // Upper-case hexadecimal, most significant nibble first.
    CSVarchar hexDigest();

private:
    Algorithm m_algorithm;
    EVP_MD_CTX* m_context = nullptr;
    bool m_finished = false;
    int m_length;
    unsigned char m_digest[32] = {};
};
