#include "cryptography/CSAES.h"

#include "cryptography/CAESNIDecryptor.h"
#include "kernel/CGlobal.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

std::atomic<bool> CSAES::iOpenSSLSeeded{false};
std::atomic<bool> CSAES::iDebugOn{false};

namespace {

constexpr int kBlock = 16;
// Bytes handed to one hook or cipher call in the long form: many blocks per
// call keep the per-call cost small, and the buffers stay fixed whatever the
// size of the data.
constexpr int kChunk = 16384;
// Room in front of plaintext handed to writePlain for the held-back trailer.
constexpr int kRoom = 4;

std::mutex s_seedMutex; // serialises the first seeding

void xorInto(unsigned char* dst, const unsigned char* a, const unsigned char* b, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] ^ b[i];
}

// One block as two machine words, for the chained form's masks: a whole
// block is XORed in two operations instead of sixteen. Loaded and stored
// through memcpy, which makes no claim on the alignment or type of the bytes.
struct Words
{
    std::uint64_t low;
    std::uint64_t high;
};

inline Words loadWords(const unsigned char* p)
{
    Words w;
    std::memcpy(&w.low, p, sizeof w.low);
    std::memcpy(&w.high, p + sizeof w.low, sizeof w.high);
    return w;
}

inline void storeWords(unsigned char* p, Words w)
{
    std::memcpy(p, &w.low, sizeof w.low);
    std::memcpy(p + sizeof w.low, &w.high, sizeof w.high);
}

inline Words operator^(Words a, Words b)
{
    return {a.low ^ b.low, a.high ^ b.high};
}

void storeLittleEndian(unsigned char* dst, unsigned long value)
{
    for (int i = 0; i < 4; ++i)
        dst[i] = static_cast<unsigned char>(value >> (8 * i));
}

const EVP_CIPHER* ecbCipher(int keyLen)
{
    switch (keyLen) {
    case 16:
        return EVP_aes_128_ecb();
    case 24:
        return EVP_aes_192_ecb();
    case 32:
        return EVP_aes_256_ecb();
    default:
        return nullptr;
    }
}

const EVP_CIPHER* cbcCipher(int keyLen)
{
    switch (keyLen) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

const char* messageTemplate(int code)
{
    switch (code) {
    case CSAES::E_UnknownVersion:
        return "AES %s error- unknown encryption version";
    case CSAES::E_TooShort:
        return "AES %s error- minimum encrypted message length is 18 bytes";
    case CSAES::E_ShortWrite:
        return "AES %s error- too few bytes written on output";
    case CSAES::E_Corruption:
        return "AES %s error- curruption detected";
    case CSAES::E_InvalidKey:
        return "AES %s error- invalid key";
    case CSAES::E_NoMemory:
        return "AES %s error- insufficient memory";
    case CSAES::E_NotRunnable:
        return "AES %s error- task no longer runnable";
    default:
        return nullptr;
    }
}

} // namespace

// The AES block primitive E and its inverse D, plus runs of CBC blocks for the
// version-2 form and of masked blocks for the version-1 form. Contexts are made
// on first use (once per key and direction) and freed (and cleansed) with the
// object.
class CSAES::BlockCipher
{
public:
    BlockCipher(const unsigned char* key, int keyLen) : m_key(key), m_keyLen(keyLen) {}
    ~BlockCipher()
    {
        EVP_CIPHER_CTX_free(m_encrypt);
        EVP_CIPHER_CTX_free(m_decrypt);
        EVP_CIPHER_CTX_free(m_chain);
    }
    BlockCipher(const BlockCipher&) = delete;
    BlockCipher& operator=(const BlockCipher&) = delete;

    bool validKey() const { return m_key && ecbCipher(m_keyLen); }

    // E over n bytes of whole blocks (each block on its own).
    bool encrypt(const unsigned char* in, unsigned char* out, int n = kBlock)
    {
        return ready(m_encrypt, ecbCipher(m_keyLen), nullptr, 1) && run(m_encrypt, in, out, n);
    }
    bool decrypt(const unsigned char* in, unsigned char* out, int n = kBlock)
    {
        return ready(m_decrypt, ecbCipher(m_keyLen), nullptr, 0) && run(m_decrypt, in, out, n);
    }
    // The version-1 chain over n bytes of whole blocks: P_i = D(C_i xor X),
    // then X becomes X xor P_i. Each block needs the plaintext of the one
    // before, so the blocks go through the cipher one by one: through the
    // processor's AES instructions where it has them, else through the
    // library with the mask in two words and each block unmasked where its
    // plaintext will lie. out may not overlap in unless it is in.
    bool unchain(const unsigned char* in, unsigned char* out, int n, unsigned char* mask)
    {
        if (!ready(m_decrypt, ecbCipher(m_keyLen), nullptr, 0))
            return false;
        if (n > 0 && fastChainAgrees(in)) {
            m_fast.unchain(in, out, n, mask);
            return true;
        }
        Words x = loadWords(mask);
        for (int i = 0; i < n; i += kBlock) {
            unsigned char* p = out + i;
            storeWords(p, loadWords(in + i) ^ x);
            int written = 0;
            if (EVP_CipherUpdate(m_decrypt, p, &written, p, kBlock) != 1 || written != kBlock)
                return false;
            x = x ^ loadWords(p);
        }
        storeWords(mask, x);
        return true;
    }
    // The version-1 chain's encryption over n bytes of whole blocks, where
    // the cipher runs on all blocks at once: C_i = E(P_i) xor X, then X
    // becomes X xor P_i. out may not overlap in.
    bool chainMask(const unsigned char* in, unsigned char* out, int n, unsigned char* mask)
    {
        if (!encrypt(in, out, n))
            return false;
        Words x = loadWords(mask);
        for (int i = 0; i < n; i += kBlock) {
            storeWords(out + i, loadWords(out + i) ^ x);
            x = x ^ loadWords(in + i);
        }
        storeWords(mask, x);
        return true;
    }
    // CBC over n bytes of whole blocks, chained across calls from iv (given
    // with the first call only).
    bool chain(const unsigned char* iv, bool encrypting, const unsigned char* in, unsigned char* out, int n)
    {
        return ready(m_chain, cbcCipher(m_keyLen), iv, encrypting ? 1 : 0) && run(m_chain, in, out, n);
    }

private:
    enum class Fast { Unknown, On, Off };

    // Whether the chain may run through the AES instructions, decided at the
    // first run of blocks: the expanded key must decrypt a block of it to
    // what the library makes of it, or the library does all the work.
    bool fastChainAgrees(const unsigned char* block)
    {
        if (m_fastState == Fast::Unknown) {
            m_fastState = Fast::Off;
            unsigned char ours[kBlock];
            unsigned char theirs[kBlock];
            if (m_fast.setKey(m_key, m_keyLen) && decrypt(block, theirs)) {
                m_fast.decryptBlock(block, ours);
                if (std::memcmp(ours, theirs, kBlock) == 0)
                    m_fastState = Fast::On;
            }
        }
        return m_fastState == Fast::On;
    }

    bool ready(EVP_CIPHER_CTX*& ctx, const EVP_CIPHER* cipher, const unsigned char* iv, int enc)
    {
        if (ctx)
            return true;
        if (!cipher)
            return false;
        ctx = EVP_CIPHER_CTX_new();
        if (!ctx)
            return false;
        if (EVP_CipherInit_ex(ctx, cipher, nullptr, m_key, iv, enc) != 1 || EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
            EVP_CIPHER_CTX_free(ctx);
            ctx = nullptr;
            return false;
        }
        return true;
    }

    static bool run(EVP_CIPHER_CTX* ctx, const unsigned char* in, unsigned char* out, int n)
    {
        int written = 0;
        return EVP_CipherUpdate(ctx, out, &written, in, n) == 1 && written == n;
    }

    const unsigned char* m_key;
    int m_keyLen;
    EVP_CIPHER_CTX* m_encrypt = nullptr;
    EVP_CIPHER_CTX* m_decrypt = nullptr;
    EVP_CIPHER_CTX* m_chain = nullptr;
    CAESNIDecryptor m_fast;
    Fast m_fastState = Fast::Unknown;
};

// Trailer bookkeeping while encrypting: the plaintext is followed by the four
// check bytes (version 1) or by its CRC-32, least significant byte first
// (version 2), as soon as the source runs dry.
struct CSAES::EncDataRec
{
    bool crc = false;
    unsigned long crcRegister = 0;
    unsigned char check[4] = {};
    bool ended = false;
    int emitted = 0;
};

// Trailer window while decrypting: the last four bytes of the stream are held
// back and never written; at the end they must match.
struct CSAES::DecDataRec
{
    bool crc = false;
    unsigned long crcRegister = 0;
    unsigned char held[4] = {};
    int heldCount = 0;
};

CSAES::CSAES() = default;
CSAES::~CSAES() = default;

void CSAES::aes_debug_on()
{
    iDebugOn = true;
}

void CSAES::aes_set_error(int code, const char* text, bool encoding)
{
    m_errorCode = code;
    const char* direction = encoding ? "encode" : "decode";
    if (text) {
        std::snprintf(m_errorMessage, MessageSize, "%s", text);
    } else if (const char* format = messageTemplate(code)) {
        std::snprintf(m_errorMessage, MessageSize, format, direction);
    } else {
        char system[MessageSize];
        const char* reason = strerror_r(code, system, sizeof system);
        std::snprintf(m_errorMessage, MessageSize, "AES %s error- %s", direction, reason);
    }
    m_errorMessage[MessageSize - 1] = 0;
}

bool CSAES::aes_get_error(int* code, const char** text) const
{
    if (code)
        *code = m_errorCode;
    if (text)
        *text = m_errorMessage;
    return m_errorCode != 0;
}

void CSAES::aes_print_error(const char* prefix) const
{
    std::printf("%s%s", prefix ? prefix : "", m_errorMessage);
}

int CSAES::aes_encrypt_dest_len(int version, int n)
{
    switch (version) {
    case 1:
        return aes_encrypt_dest_len_v1(n);
    case 2:
        return aes_encrypt_dest_len_v2(n);
    default:
        aes_set_error(E_UnknownVersion, nullptr, false);
        return 0;
    }
}

int CSAES::aes_decrypt_dest_len(int n, const unsigned char* data)
{
    switch ((data && n > 0) ? data[0] : 0) {
    case 1:
        return aes_decrypt_dest_len_v1(n);
    case 2:
        return aes_decrypt_dest_len_v2(n);
    default:
        aes_set_error(E_UnknownVersion, nullptr, false);
        return 0;
    }
}

const unsigned char* CSAES::aes_read_in_place(int, int* got)
{
    *got = 0;
    return nullptr;
}

unsigned char* CSAES::aes_write_room(int* room)
{
    *room = 0;
    return nullptr;
}

bool CSAES::read_block(unsigned char* buf, int n, int* got)
{
    int err = 0;
    const int count = aes_read_block(buf, n, &err);
    if (count < 0) {
        *got = 0;
        aes_set_error(err, nullptr, m_encoding);
        return false;
    }
    *got = count > n ? n : count;
    return true;
}

bool CSAES::write_block(const unsigned char* buf, int n)
{
    if (n <= 0)
        return true;
    int err = 0;
    const int count = aes_write_block(const_cast<unsigned char*>(buf), n, &err);
    if (count < 0) {
        aes_set_error(err, nullptr, true);
        return false;
    }
    if (count < n) {
        aes_set_error(E_ShortWrite, nullptr, true);
        return false;
    }
    return true;
}

bool CSAES::aes_encrypt(std::function<bool()> isRunnable, int version, CryptType type, const unsigned char* key,
                        int keyLen)
{
    m_encoding = true;
    switch (version) {
    case 1:
        return aes_encrypt_v1(isRunnable, key, keyLen);
    case 2:
        return aes_encrypt_v2(isRunnable, type, key, keyLen);
    default:
        aes_set_error(E_UnknownVersion, nullptr, false);
        return false;
    }
}

bool CSAES::aes_encrypt_v1(std::function<bool()>& isRunnable, const unsigned char* key, int keyLen)
{
    return encryptContainer(isRunnable, 1, CT_Default, key, keyLen);
}

bool CSAES::aes_encrypt_v2(std::function<bool()>& isRunnable, CryptType type, const unsigned char* key, int keyLen)
{
    return encryptContainer(isRunnable, 2, type, key, keyLen);
}

bool CSAES::aes_decrypt(std::function<bool()> isRunnable, const unsigned char* key, int keyLen)
{
    m_encoding = false;
    unsigned char header[HeaderSize];
    int got = 0;
    if (!read_block(header, HeaderSize, &got))
        return false;
    if (got < HeaderSize) {
        aes_set_error(E_TooShort, nullptr, false);
        return false;
    }
    switch (header[0]) {
    case 1:
        return aes_decrypt_v1(isRunnable, key, keyLen, header);
    case 2:
        return aes_decrypt_v2(isRunnable, key, keyLen, header);
    default:
        aes_set_error(E_UnknownVersion, nullptr, false);
        return false;
    }
}

bool CSAES::aes_decrypt_v1(std::function<bool()>& isRunnable, const unsigned char* key, int keyLen,
                           const unsigned char* header)
{
    return decryptContainer(isRunnable, 1, key, keyLen, header);
}

bool CSAES::aes_decrypt_v2(std::function<bool()>& isRunnable, const unsigned char* key, int keyLen,
                           const unsigned char* header)
{
    return decryptContainer(isRunnable, 2, key, keyLen, header);
}

// Reads up to n bytes of the stream S = plaintext + trailer. Fewer than n
// bytes come back only when S is exhausted.
bool CSAES::readStream(EncDataRec& rec, unsigned char* buf, int n, int* got)
{
    *got = 0;
    if (!rec.ended) {
        int plain = 0;
        if (!read_block(buf, n, &plain))
            return false;
        if (rec.crc && plain > 0)
            rec.crcRegister = crc32(rec.crcRegister, buf, static_cast<uInt>(plain));
        *got = plain;
        if (plain < n) {
            rec.ended = true;
            if (rec.crc)
                storeLittleEndian(rec.check, rec.crcRegister);
        }
    }
    if (rec.ended && rec.emitted < 4 && *got < n) {
        const int count = std::min(4 - rec.emitted, n - *got);
        std::memcpy(buf + *got, rec.check + rec.emitted, static_cast<size_t>(count));
        rec.emitted += count;
        *got += count;
    }
    return true;
}

// Writes decrypted stream bytes behind the trailer window. p must have kRoom
// writable bytes in front of it.
bool CSAES::writePlain(DecDataRec& rec, unsigned char* p, int n)
{
    unsigned char* start = p - rec.heldCount;
    std::memcpy(start, rec.held, static_cast<size_t>(rec.heldCount));
    const int total = rec.heldCount + n;
    const int out = total > 4 ? total - 4 : 0;
    if (out > 0) {
        if (rec.crc)
            rec.crcRegister = crc32(rec.crcRegister, start, static_cast<uInt>(out));
        if (!write_block(start, out))
            return false;
    }
    rec.heldCount = total - out;
    std::memmove(rec.held, start + out, static_cast<size_t>(rec.heldCount));
    return true;
}

bool CSAES::encryptContainer(std::function<bool()>& isRunnable, int version, CryptType type,
                             const unsigned char* key, int keyLen)
{
    BlockCipher cipher(key, keyLen);
    if (!cipher.validKey()) {
        aes_set_error(E_InvalidKey, nullptr, true);
        return false;
    }
    const auto cipherFailed = [this] {
        aes_set_error(E_Corruption, nullptr, true);
        return false;
    };

    unsigned char r[kBlock];
    aes_fillrand(r, kBlock);
    unsigned char header[HeaderSize + kBlock];
    header[0] = static_cast<unsigned char>(version);
    header[1] = version == 1 ? 0 : static_cast<unsigned char>(type);

    EncDataRec rec;
    rec.crc = version == 2;
    rec.crcRegister = crc32(0L, Z_NULL, 0);
    if (version == 1)
        std::memcpy(rec.check, r, 4);

    // The input buffer keeps one unprocessed block in front of each fresh
    // chunk: the last full block is treated differently when a short one
    // follows it.
    unsigned char in[kBlock + kChunk];
    unsigned char out[kChunk + kBlock];
    int m = 0;
    if (!readStream(rec, in, kBlock, &m))
        return false;

    if (m < kBlock) {
        // Short form: the whole stream fits in the header block and a tail.
        unsigned char d[kBlock];
        std::memcpy(d, in, static_cast<size_t>(m));
        if (version == 2)
            xorInto(d, d, r, m);
        unsigned char block[kBlock];
        unsigned char e1[kBlock];
        std::memcpy(block, r + m, static_cast<size_t>(kBlock - m));
        std::memcpy(block + kBlock - m, d, static_cast<size_t>(m));
        if (!cipher.encrypt(block, e1))
            return cipherFailed();
        std::memcpy(block, r, static_cast<size_t>(m));
        std::memcpy(block + m, e1, static_cast<size_t>(kBlock - m));
        if (!cipher.encrypt(block, header + 2))
            return cipherFailed();
        if (version == 1)
            xorInto(header + HeaderSize, e1 + kBlock - m, r, m);
        else
            std::memcpy(header + HeaderSize, e1 + kBlock - m, static_cast<size_t>(m));
        return write_block(header, HeaderSize + m);
    }

    {
        // Long form: E(R) opens the container, and the key schedule must give
        // R back before anything is written.
        unsigned char check[kBlock];
        if (!cipher.encrypt(r, header + 2) || !cipher.decrypt(header + 2, check) ||
            std::memcmp(check, r, kBlock) != 0) {
            aes_set_error(E_Corruption, nullptr, true);
            return false;
        }
        if (!write_block(header, HeaderSize))
            return false;

        unsigned char x[kBlock]; // X_i of the next block
        std::memcpy(x, r, kBlock);
        bool chainStarted = false;
        for (;;) {
            if (!isRunnable()) {
                aes_set_error(E_NotRunnable, nullptr, true);
                return false;
            }
            int got = 0;
            if (!readStream(rec, in + kBlock, kChunk, &got))
                return false;
            const bool more = got == kChunk;
            const int total = kBlock + got;
            const int tail = total % kBlock;
            const int full = total / kBlock;
            const int now = (more || tail) ? full - 1 : full;
            const int bytes = now * kBlock;
            if (now > 0) {
                int room = 0;
                unsigned char* direct = aes_write_room(&room);
                unsigned char* cipherText = (direct && room >= bytes) ? direct : out;
                if (version == 2) {
                    if (!cipher.chain(chainStarted ? nullptr : r, true, in, cipherText, bytes))
                        return cipherFailed();
                    chainStarted = true;
                    std::memcpy(x, cipherText + bytes - kBlock, kBlock);
                } else if (!cipher.chainMask(in, cipherText, bytes, x)) {
                    return cipherFailed();
                }
                if (!write_block(cipherText, bytes))
                    return false;
            }
            if (more) {
                std::memcpy(in, in + bytes, kBlock);
                continue;
            }
            if (tail) {
                // Ciphertext stealing: the last full block P_k goes out as Z
                // followed by the first bytes of its own ciphertext.
                const unsigned char* pk = in + bytes;
                const unsigned char* last = pk + kBlock;
                unsigned char ck[kBlock];
                unsigned char block[kBlock];
                unsigned char* z = out;
                if (version == 2) {
                    xorInto(block, pk, x, kBlock);
                    if (!cipher.encrypt(block, ck))
                        return cipherFailed();
                    std::memset(block, 0, kBlock);
                    std::memcpy(block, last, static_cast<size_t>(tail));
                    xorInto(block, block, ck, kBlock);
                } else {
                    unsigned char epk[kBlock];
                    if (!cipher.encrypt(pk, epk))
                        return cipherFailed();
                    xorInto(ck, epk, x, kBlock);
                    xorInto(x, x, pk, kBlock);
                    xorInto(block, last, x, tail);
                    std::memcpy(block + tail, epk + tail, static_cast<size_t>(kBlock - tail));
                }
                if (!cipher.encrypt(block, z))
                    return cipherFailed();
                std::memcpy(z + kBlock, ck, static_cast<size_t>(tail));
                if (!write_block(z, kBlock + tail))
                    return false;
            }
            return true;
        }
    }
}

bool CSAES::decryptContainer(std::function<bool()>& isRunnable, int version, const unsigned char* key, int keyLen,
                             const unsigned char* header)
{
    BlockCipher cipher(key, keyLen);
    if (!cipher.validKey()) {
        aes_set_error(E_InvalidKey, nullptr, false);
        return false;
    }
    unsigned char y[kBlock];
    if (!cipher.decrypt(header + 2, y)) {
        aes_set_error(E_Corruption, nullptr, false);
        return false;
    }

    DecDataRec rec;
    rec.crc = version == 2;
    rec.crcRegister = crc32(0L, Z_NULL, 0);

    unsigned char in[kBlock + kChunk];
    unsigned char out[kRoom + kChunk + kBlock];
    int got = 0;
    // A source in memory is read where it lies; the block held back from one
    // chunk then sits right before the next.
    const unsigned char* window = aes_read_in_place(kBlock, &got);
    const bool inPlace = window != nullptr;
    if (inPlace)
        std::memcpy(in, window, static_cast<size_t>(got));
    else if (!read_block(in, kBlock, &got))
        return false;

    if (got < kBlock) {
        // Short form.
        const int l = got;
        unsigned char e1[kBlock];
        std::memcpy(e1, y + l, static_cast<size_t>(kBlock - l));
        if (version == 1)
            xorInto(e1 + kBlock - l, in, y, l);
        else
            std::memcpy(e1 + kBlock - l, in, static_cast<size_t>(l));
        unsigned char plainBlock[kBlock];
        if (!cipher.decrypt(e1, plainBlock)) {
            aes_set_error(E_Corruption, nullptr, false);
            return false;
        }
        unsigned char* d = out + kRoom;
        if (version == 1)
            std::memcpy(d, plainBlock + kBlock - l, static_cast<size_t>(l));
        else
            xorInto(d, plainBlock + kBlock - l, y, l);
        if (!writePlain(rec, d, l))
            return false;
    } else {
        unsigned char x[kBlock]; // X_i of the next block; Y is R here
        std::memcpy(x, y, kBlock);
        bool chainStarted = false;
        for (;;) {
            if (!isRunnable()) {
                aes_set_error(E_NotRunnable, nullptr, false);
                return false;
            }
            if (inPlace) {
                const unsigned char* fresh = aes_read_in_place(kChunk, &got);
                if (fresh != window + kBlock) {
                    // Not contiguous after all: carry on with a copy.
                    std::memmove(in, window, kBlock);
                    std::memcpy(in + kBlock, fresh, static_cast<size_t>(got));
                    window = in;
                }
            } else {
                if (!read_block(in + kBlock, kChunk, &got))
                    return false;
                window = in;
            }
            const bool more = got == kChunk;
            const int total = kBlock + got;
            const int tail = total % kBlock;
            const int full = total / kBlock;
            const int now = (more || tail) ? full - 1 : full;
            const int bytes = now * kBlock;
            unsigned char* plain = out + kRoom;
            if (now > 0) {
                // Straight into a sink in memory when the held-back bytes and
                // the whole run fit there.
                int room = 0;
                unsigned char* direct = aes_write_room(&room);
                if (direct && room >= rec.heldCount + bytes)
                    plain = direct + rec.heldCount;
                if (version == 2) {
                    if (!cipher.chain(chainStarted ? nullptr : y, false, window, plain, bytes)) {
                        aes_set_error(E_Corruption, nullptr, false);
                        return false;
                    }
                    chainStarted = true;
                    std::memcpy(x, window + bytes - kBlock, kBlock);
                } else if (!cipher.unchain(window, plain, bytes, x)) {
                    aes_set_error(E_Corruption, nullptr, false);
                    return false;
                }
                if (!writePlain(rec, plain, bytes))
                    return false;
                plain = out + kRoom;
            }
            if (more) {
                if (window == in)
                    std::memcpy(in, in + bytes, kBlock);
                else
                    window += bytes;
                continue;
            }
            if (tail) {
                // Undo the stealing: Z and the first bytes of C_k.
                const unsigned char* z = window + bytes;
                const unsigned char* part = z + kBlock;
                unsigned char dz[kBlock];
                unsigned char block[kBlock];
                unsigned char* pk = plain;
                unsigned char* last = plain + kBlock;
                bool ok = cipher.decrypt(z, dz);
                if (ok && version == 2) {
                    std::memcpy(block, part, static_cast<size_t>(tail));
                    std::memcpy(block + tail, dz + tail, static_cast<size_t>(kBlock - tail));
                    xorInto(last, dz, part, tail);
                    ok = cipher.decrypt(block, pk);
                    if (ok)
                        xorInto(pk, pk, x, kBlock);
                } else if (ok) {
                    xorInto(block, part, x, tail);
                    std::memcpy(block + tail, dz + tail, static_cast<size_t>(kBlock - tail));
                    ok = cipher.decrypt(block, pk);
                    if (ok) {
                        xorInto(x, x, pk, kBlock);
                        xorInto(last, dz, x, tail);
                    }
                }
                if (!ok) {
                    aes_set_error(E_Corruption, nullptr, false);
                    return false;
                }
                if (!writePlain(rec, plain, kBlock + tail))
                    return false;
            }
            break;
        }
    }

    unsigned char expected[4];
    if (version == 1)
        std::memcpy(expected, y, 4);
    else
        storeLittleEndian(expected, rec.crcRegister);
    if (rec.heldCount != 4 || std::memcmp(rec.held, expected, 4) != 0) {
        aes_set_error(E_Corruption, nullptr, false);
        return false;
    }
    return true;
}

void CSAES::aes_sead_openssl(unsigned int seed)
{
    std::lock_guard<std::mutex> hold(s_seedMutex);
    if (iOpenSSLSeeded)
        return;
    std::srand(seed ? seed : static_cast<unsigned int>(std::time(nullptr)));
    unsigned char bytes[1000];
    for (int i = 0; i < 500; ++i) {
        const int value = std::rand();
        bytes[2 * i] = static_cast<unsigned char>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    }
    RAND_seed(bytes, sizeof bytes);
    iOpenSSLSeeded = true;
}

void CSAES::aes_sead_openssl(const void* bytes, int len, unsigned int seed)
{
    aes_sead_openssl(seed);
    if (bytes && len > 0)
        RAND_seed(bytes, len);
}

void CSAES::aes_fillrand(unsigned char* buf, int n)
{
    if (!iOpenSSLSeeded)
        printFatalMessage(__FILE__, __func__, __LINE__, "Random bytes requested before the random source was seeded");
    if (n <= 0)
        return;
    if (RAND_bytes(buf, n) != 1)
        printFatalMessage(__FILE__, __func__, __LINE__, "The random source cannot supply bytes");
}

unsigned int CSAES::aes_get_rand()
{
    unsigned char bytes[4];
    aes_fillrand(bytes, 4);
    return (static_cast<unsigned int>(bytes[0]) << 24) | (static_cast<unsigned int>(bytes[1]) << 16) |
           (static_cast<unsigned int>(bytes[2]) << 8) | bytes[3];
}
