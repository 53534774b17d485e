// Built with the AES instructions enabled for this file alone (see
// src/CMakeLists.txt); nothing here runs them before available() has asked
// the processor.
#include "cryptography/CAESNIDecryptor.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__AES__) && defined(__SSE2__)
#include <wmmintrin.h>
#include <emmintrin.h>
#define KL_HAVE_AESNI 1
#endif

namespace {

std::atomic<bool> s_allowed{true};

#ifdef KL_HAVE_AESNI

bool processorHasAes()
{
    static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
    return has;
}

// S-box of each byte of a key word, from the key-assist instruction (its
// round constant is applied by the caller, so one immediate serves all).
std::uint32_t subWord(std::uint32_t word)
{
    const __m128i v = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(word)), 0);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(v, 0)));
}

// A key word holds its four bytes in memory order, first byte lowest, so
// rotating the bytes by one is a rotation right by eight bits.
std::uint32_t rotWord(std::uint32_t word)
{
    return (word >> 8) | (word << 24);
}

inline __m128i loadBlock(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void storeBlock(unsigned char* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <int Rounds>
void decryptRounds(const unsigned char* keys, const unsigned char* in, unsigned char* out)
{
    const __m128i* k = reinterpret_cast<const __m128i*>(keys);
    __m128i s = _mm_xor_si128(loadBlock(in), _mm_load_si128(k));
    for (int r = 1; r < Rounds; ++r)
        s = _mm_aesdec_si128(s, _mm_load_si128(k + r));
    storeBlock(out, _mm_aesdeclast_si128(s, _mm_load_si128(k + Rounds)));
}

// The chain, with the round keys in registers. The last round of a block
// ends in an XOR with the last round key; the next block's input is that
// plaintext XOR the mask, its ciphertext and the first round key, so the last
// round is run a second time with those folded into its key. Every value but
// the rounds themselves is then ready before it is needed, and a block costs
// no more than its rounds.
template <int Rounds>
void unchainRounds(const unsigned char* keys, const unsigned char* in, unsigned char* out, int n,
                   unsigned char* mask)
{
    const __m128i* k = reinterpret_cast<const __m128i*>(keys);
    __m128i rk[Rounds + 1];
    for (int r = 0; r <= Rounds; ++r)
        rk[r] = _mm_load_si128(k + r);
    const __m128i firstAndLast = _mm_xor_si128(rk[0], rk[Rounds]);

    __m128i x = loadBlock(mask);
    __m128i s = _mm_xor_si128(_mm_xor_si128(loadBlock(in), x), rk[0]);
    int i = 0;
    for (;; i += 16) {
        for (int r = 1; r < Rounds; ++r)
            s = _mm_aesdec_si128(s, rk[r]);
        const __m128i p = _mm_aesdeclast_si128(s, rk[Rounds]);
        if (i + 16 >= n) {
            storeBlock(out + i, p);
            x = _mm_xor_si128(x, p);
            break;
        }
        // Read before this block's plaintext is stored: out may be in.
        const __m128i fold = _mm_xor_si128(_mm_xor_si128(loadBlock(in + i + 16), x), firstAndLast);
        s = _mm_aesdeclast_si128(s, fold);
        storeBlock(out + i, p);
        x = _mm_xor_si128(x, p);
    }
    storeBlock(mask, x);
}

#endif

} // namespace

CAESNIDecryptor::~CAESNIDecryptor()
{
    OPENSSL_cleanse(m_roundKeys, sizeof m_roundKeys);
}

bool CAESNIDecryptor::available()
{
#ifdef KL_HAVE_AESNI
    return s_allowed.load(std::memory_order_relaxed) && processorHasAes();
#else
    return false;
#endif
}

void CAESNIDecryptor::setAllowed(bool allowed)
{
    s_allowed.store(allowed, std::memory_order_relaxed);
}

bool CAESNIDecryptor::setKey(const unsigned char* key, int keyLen)
{
    m_rounds = 0;
    if (!key || (keyLen != 16 && keyLen != 24 && keyLen != 32) || !available())
        return false;
#ifdef KL_HAVE_AESNI
    // The encryption key schedule word by word, for all three key sizes.
    static const std::uint32_t roundConstants[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
    const int nk = keyLen / 4;
    const int rounds = nk + 6;
    const int words = 4 * (rounds + 1);
    std::uint32_t w[4 * (kMaxRounds + 1)];
    std::memcpy(w, key, static_cast<size_t>(keyLen));
    for (int i = nk; i < words; ++i) {
        std::uint32_t temp = w[i - 1];
        if (i % nk == 0)
            temp = subWord(rotWord(temp)) ^ roundConstants[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            temp = subWord(temp);
        w[i] = w[i - nk] ^ temp;
    }
    // Decryption applies them last first, the middle ones through the
    // inverse column mix.
    __m128i* dk = reinterpret_cast<__m128i*>(m_roundKeys);
    const auto encryptionKey = [&w](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * r)); };
    _mm_store_si128(dk, encryptionKey(rounds));
    for (int r = 1; r < rounds; ++r)
        _mm_store_si128(dk + r, _mm_aesimc_si128(encryptionKey(rounds - r)));
    _mm_store_si128(dk + rounds, encryptionKey(0));
    OPENSSL_cleanse(w, sizeof w);
    m_rounds = rounds;
    return true;
#else
    return false;
#endif
}

void CAESNIDecryptor::decryptBlock(const unsigned char* in, unsigned char* out) const
{
#ifdef KL_HAVE_AESNI
    switch (m_rounds) {
    case 10:
        decryptRounds<10>(m_roundKeys, in, out);
        break;
    case 12:
        decryptRounds<12>(m_roundKeys, in, out);
        break;
    case 14:
        decryptRounds<14>(m_roundKeys, in, out);
        break;
    default:
        break; // no key: setKey() said no, and the caller took another way
    }
#else
    (void)in;
    (void)out;
#endif
}

void CAESNIDecryptor::unchain(const unsigned char* in, unsigned char* out, int n, unsigned char* mask) const
{
    if (n < 16)
        return;
#ifdef KL_HAVE_AESNI
    switch (m_rounds) {
    case 10:
        unchainRounds<10>(m_roundKeys, in, out, n, mask);
        break;
    case 12:
        unchainRounds<12>(m_roundKeys, in, out, n, mask);
        break;
    case 14:
        unchainRounds<14>(m_roundKeys, in, out, n, mask);
        break;
    default:
        break;
    }
#else
    (void)in;
    (void)out;
    (void)mask;
#endif
}
