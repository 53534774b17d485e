// SHA-256 on the buffers of the low-level cryptographic code.
#pragma once

#include "cryptography/CSDigest.h"

class CSSha256 : private CSDigest
{
public:
    CSSha256() : CSDigest(SHA256) {}

    void sha_init() { init(); }
    void sha_append(const unsigned char* p, int n) { append(p, n); }
    void sha_append(const char* s) { appendText(s); }
    void sha_append(const CSVarchar& t) { append(t.getData(), t.getSize()); }
    // Finalises and returns the internal 32-byte digest.
    unsigned char* sha_digest() { return finish(); }
    static int sha_digest_len() { return 32; }
    CSVarbin sha_string(const char* s) { return digestOf(s); }
    CSVarbin sha_string(const CSVarchar& t) { return digestOf(t.getCString()); }
    CSVarchar sha_hex_digest() { return hexDigest(); }
};
