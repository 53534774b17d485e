// The AES container between memory buffers.
#pragma once

#include "cryptography/CSAES.h"

class CSAESBuffer : public CSAES
{
public:
    CSAESBuffer() = default;

    int aes_read_block(unsigned char* buf, int n, int* err) override;
    const unsigned char* aes_read_in_place(int n, int* got) override;
    // A full output shows as a short write.
    int aes_write_block(unsigned char* buf, int n, int* err) override;
    unsigned char* aes_write_room(int* room) override;

    // Into a new heap block handed to *out (the caller frees it with free());
    // the result is the number of bytes, or -1.
    int aes_encrypt_data(std::function<bool()> isRunnable, int version, CryptType type, const unsigned char* key,
                         int keyLen, const unsigned char* in, int inLen, unsigned char** out);
    int aes_decrypt_data(std::function<bool()> isRunnable, const unsigned char* key, int keyLen,
                         const unsigned char* in, int inLen, unsigned char** out);

    // Into a caller's buffer of outCap bytes.
    bool aes_encrypt_data(std::function<bool()> isRunnable, int version, CryptType type, const unsigned char* key,
                          int keyLen, const unsigned char* in, int inLen, unsigned char* out, int outCap);
    bool aes_decrypt_data(std::function<bool()> isRunnable, const unsigned char* key, int keyLen,
                          const unsigned char* in, int inLen, unsigned char* out, int outCap);

    int outputSize() const { return m_outPos; }

private:
    void setBuffers(const unsigned char* in, int inLen, unsigned char* out, int outCap);

    int m_inLen = 0;
    int m_inPos = 0;
    const unsigned char* m_in = nullptr;
    int m_outCap = 0;
    int m_outPos = 0;
    unsigned char* m_out = nullptr;
};
