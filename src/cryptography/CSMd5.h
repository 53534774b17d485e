// MD5 on the buffers of the low-level cryptographic code.
#pragma once

#include "cryptography/CSDigest.h"

class CSMd5 : private CSDigest
{
public:
    CSMd5() : CSDigest(MD5) {}

    void md5_init() { init(); }
    void md5_append(const unsigned char* p, int n) { append(p, n); }
    void md5_append(const char* s) { appendText(s); }
    void md5_append(const CSVarchar& t) { append(t.getData(), t.getSize()); }
    // Finalises and returns the internal 16-byte digest.
    unsigned char* md5_digest() { return finish(); }
    static int md5_digest_len() { return 16; }
    CSVarbin md5_string(const char* s) { return digestOf(s); }
    CSVarbin md5_string(const CSVarchar& t) { return digestOf(t.getCString()); }
    CSVarchar md5_hex_digest() { return hexDigest(); }
};
