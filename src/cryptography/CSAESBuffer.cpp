#include "cryptography/CSAESBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void CSAESBuffer::setBuffers(const unsigned char* in, int inLen, unsigned char* out, int outCap)
{
    m_in = in;
    m_inLen = in ? std::max(inLen, 0) : 0;
    m_inPos = 0;
    m_out = out;
    m_outCap = out ? std::max(outCap, 0) : 0;
    m_outPos = 0;
}

int CSAESBuffer::aes_read_block(unsigned char* buf, int n, int*)
{
    const int count = std::max(0, std::min(n, m_inLen - m_inPos));
    if (count > 0) {
        std::memcpy(buf, m_in + m_inPos, static_cast<size_t>(count));
        m_inPos += count;
    }
    return count;
}

const unsigned char* CSAESBuffer::aes_read_in_place(int n, int* got)
{
    if (!m_in) {
        *got = 0;
        return nullptr;
    }
    *got = std::max(0, std::min(n, m_inLen - m_inPos));
    const unsigned char* at = m_in + m_inPos;
    m_inPos += *got;
    return at;
}

int CSAESBuffer::aes_write_block(unsigned char* buf, int n, int*)
{
    const int count = std::max(0, std::min(n, m_outCap - m_outPos));
    // Bytes put in place through aes_write_room need no copy.
    if (count > 0 && buf != m_out + m_outPos)
        std::memcpy(m_out + m_outPos, buf, static_cast<size_t>(count));
    m_outPos += count;
    return count;
}

unsigned char* CSAESBuffer::aes_write_room(int* room)
{
    *room = m_out ? std::max(0, m_outCap - m_outPos) : 0;
    return m_out ? m_out + m_outPos : nullptr;
}

int CSAESBuffer::aes_encrypt_data(std::function<bool()> isRunnable, int version, CryptType type,
                                  const unsigned char* key, int keyLen, const unsigned char* in, int inLen,
                                  unsigned char** out)
{
    const int size = aes_encrypt_dest_len(version, inLen);
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!block) {
        aes_set_error(E_NoMemory, nullptr, true);
        return -1;
    }
    if (!aes_encrypt_data(std::move(isRunnable), version, type, key, keyLen, in, inLen, block, size)) {
        std::free(block);
        return -1;
    }
    block[m_outPos] = 0;
    *out = block;
    return m_outPos;
}

int CSAESBuffer::aes_decrypt_data(std::function<bool()> isRunnable, const unsigned char* key, int keyLen,
                                  const unsigned char* in, int inLen, unsigned char** out)
{
    const int size = aes_decrypt_dest_len(inLen, in);
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!block) {
        aes_set_error(E_NoMemory, nullptr, false);
        return -1;
    }
    if (!aes_decrypt_data(std::move(isRunnable), key, keyLen, in, inLen, block, size)) {
        // Part of the plaintext may already be there.
        std::memset(block, 0, static_cast<size_t>(size));
        std::free(block);
        return -1;
    }
    block[m_outPos] = 0;
    *out = block;
    return m_outPos;
}

bool CSAESBuffer::aes_encrypt_data(std::function<bool()> isRunnable, int version, CryptType type,
                                   const unsigned char* key, int keyLen, const unsigned char* in, int inLen,
                                   unsigned char* out, int outCap)
{
    setBuffers(in, inLen, out, outCap);
    return aes_encrypt(std::move(isRunnable), version, type, key, keyLen);
}

bool CSAESBuffer::aes_decrypt_data(std::function<bool()> isRunnable, const unsigned char* key, int keyLen,
                                   const unsigned char* in, int inLen, unsigned char* out, int outCap)
{
    setBuffers(in, inLen, out, outCap);
    return aes_decrypt(std::move(isRunnable), key, keyLen);
}
