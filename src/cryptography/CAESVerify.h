// Test-decrypts a stored blob file without writing anything.
#pragma once

#include "cryptography/CAESCrypter.h"

class CAESVerify : public CAESCrypter
{
public:
    CAESVerify() : CAESCrypter(1) {}

    // True when the file carries a valid blob header and a container that
    // decrypts with key.
    bool verifyBlob(std::function<bool()> isRunnable, const CKeyAES& key, const QString& path);

    // Accepts and discards every byte.
    int aes_write_block(unsigned char* buf, int n, int* err) override;
};
