#include "cryptography/dude/CSDH.h"

#include "cryptography/CSAES.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <new>
#include <vector>

struct CSDH::Numbers
{
    BIGNUM* p = nullptr;
    BIGNUM* g = nullptr;
    BIGNUM* publicValue = nullptr;
    BIGNUM* privateValue = nullptr;
};

namespace {

// The congruence OpenSSL's parameter generation always asked of the prime,
// so that the generator is a quadratic residue and spans the subgroup of
// prime order (p - 1) / 2 instead of leaking the private value's parity.
void primeCongruence(unsigned long generator, unsigned long& add, unsigned long& remainder)
{
    if (generator == 2) {
        add = 24;
        remainder = 23;
    } else if (generator == 5) {
        add = 60;
        remainder = 59;
    } else {
        add = 12;
        remainder = 11;
    }
}

struct BnCtx
{
    BN_CTX* ctx = BN_CTX_secure_new();
    ~BnCtx() { BN_CTX_free(ctx); }
};

} // namespace

CSDH::CSDH() = default;

CSDH::~CSDH()
{
    if (m_Numbers) {
        freeNumber(m_Numbers->p, false);
        freeNumber(m_Numbers->g, false);
        freeNumber(m_Numbers->publicValue, false);
        freeNumber(m_Numbers->privateValue, true);
        delete m_Numbers;
    }
    seedOpenSSL();
}

void CSDH::freeNumber(BIGNUM*& number, bool secret)
{
    if (secret)
        BN_clear_free(number);
    else
        BN_free(number);
    number = nullptr;
}

void CSDH::seedOpenSSL()
{
    CSAES::aes_sead_openssl(0);
}

void CSDH::setError(int code)
{
    const char* text = nullptr;
    switch (code) {
    case E_OutOfMemory: text = "Diffie/Hellmen: out of memory"; break;
    case E_NewFailed: text = "Diffie/Hellmen: DH_new call failed"; break;
    case E_BnNewFailed: text = "Diffie/Hellmen: BN_new call failed"; break;
    case E_SetWordFailed: text = "Diffie/Hellmen: BN_set_word call failed"; break;
    case E_OutOfRange: text = "Diffie/Hellmen: input out of range"; break;
    case E_GenerateParametersFailed: text = "Diffie/Hellmen: DH_generate_parameters call failed"; break;
    case E_Bn2BinFailed: text = "Diffie/Hellmen: BN_bn2bin call failed"; break;
    case E_NotInitialized: text = "Diffie/Hellmen: not correctly initialized"; break;
    case E_GenerateKeyFailed: text = "Diffie/Hellmen: DH_generate_key call failed"; break;
    case E_Bin2BnFailed: text = "Diffie/Hellmen: BN_bin2bn call failed"; break;
    case E_ComputeKeyFailed: text = "Diffie/Hellmen: DH_compute_key call failed"; break;
    default: return;
    }
    m_Error.setError(code, text);
}

bool CSDH::initDH()
{
    if (m_Numbers)
        return true;
    m_Numbers = new (std::nothrow) Numbers;
    if (!m_Numbers) {
        setError(E_NewFailed);
        return false;
    }
    return true;
}

bool CSDH::generateParameters(int bytes)
{
    if (bytes < 2 || bytes > 50000) {
        setError(E_OutOfRange);
        return false;
    }
    unsigned long generator = 0;
    if (m_Numbers && m_Numbers->g)
        generator = BN_get_word(m_Numbers->g);
    if (generator == 0 || generator == static_cast<unsigned long>(-1))
        generator = (CSAES::aes_get_rand() & 1) ? 5 : 2;

    const int bits = bytes * 8;
    unsigned long add = 0;
    unsigned long remainder = 0;
    primeCongruence(generator, add, remainder);

    BnCtx ctx;
    BIGNUM* p = BN_new();
    BIGNUM* g = BN_new();
    BIGNUM* addNumber = BN_new();
    BIGNUM* remNumber = BN_new();
    bool ok = ctx.ctx && p && g && addNumber && remNumber && BN_set_word(g, generator) &&
              BN_set_word(addNumber, add) && BN_set_word(remNumber, remainder);
    // Stepping by the congruence can carry a small candidate over the size;
    // such a prime is drawn again.
    bool sized = false;
    for (int attempt = 0; ok && !sized && attempt < 16; ++attempt) {
        ok = BN_generate_prime_ex2(p, bits, 1, addNumber, remNumber, nullptr, ctx.ctx) == 1;
        sized = ok && BN_num_bits(p) == bits;
    }
    ok = ok && sized;
    BN_free(addNumber);
    BN_free(remNumber);
    if (!ok || !initDH()) {
        BN_free(p);
        BN_free(g);
        if (!ok)
            setError(E_GenerateParametersFailed);
        return false;
    }
    freeNumber(m_Numbers->p, false);
    freeNumber(m_Numbers->g, false);
    freeNumber(m_Numbers->publicValue, false);
    freeNumber(m_Numbers->privateValue, true);
    m_Numbers->p = p;
    m_Numbers->g = g;
    return true;
}

int CSDH::getGenerator()
{
    if (!m_Numbers || !m_Numbers->g) {
        setError(E_NotInitialized);
        return 0;
    }
    return static_cast<int>(BN_get_word(m_Numbers->g));
}

QByteArray CSDH::numberBytes(const BIGNUM* number)
{
    if (!number) {
        setError(E_NotInitialized);
        return QByteArray();
    }
    QByteArray bytes(BN_num_bytes(number), '\0');
    const int written = bytes.isEmpty() ? 0 : BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    if (written <= 0) {
        setError(E_Bn2BinFailed);
        return QByteArray();
    }
    return bytes;
}

QByteArray CSDH::getPrimeNumber()
{
    return numberBytes(m_Numbers ? m_Numbers->p : nullptr);
}

QByteArray CSDH::getPublicKey()
{
    return numberBytes(m_Numbers ? m_Numbers->publicValue : nullptr);
}

QByteArray CSDH::getPrivateKey()
{
    return numberBytes(m_Numbers ? m_Numbers->privateValue : nullptr);
}

int CSDH::getKeySize() const
{
    return m_Numbers && m_Numbers->p ? BN_num_bytes(m_Numbers->p) : 0;
}

bool CSDH::generateKeys()
{
    if (!initDH())
        return false;
    if (!m_Numbers->p || !m_Numbers->g) {
        setError(E_NotInitialized);
        return false;
    }
    const BIGNUM* p = m_Numbers->p;
    BnCtx ctx;
    BIGNUM* privateValue = m_Numbers->privateValue;
    BIGNUM* publicValue = BN_new();
    bool ok = ctx.ctx && publicValue && BN_num_bits(p) <= c_MaxModulusBits && BN_is_odd(p) &&
              BN_cmp(p, BN_value_one()) > 0;
    if (ok && !privateValue) {
        // Uniform in 2..p-2: a draw below p - 3, moved up by 2.
        BIGNUM* range = BN_new();
        privateValue = BN_secure_new();
        ok = range && privateValue && BN_sub(range, p, BN_value_one()) && BN_sub_word(range, 2) &&
             !BN_is_zero(range) && BN_priv_rand_range_ex(privateValue, range, 0, ctx.ctx) == 1 &&
             BN_add_word(privateValue, 2);
        BN_free(range);
        if (ok)
            BN_set_flags(privateValue, BN_FLG_CONSTTIME);
    }
    ok = ok && BN_mod_exp_mont_consttime(publicValue, m_Numbers->g, privateValue, p, ctx.ctx, nullptr) == 1;
    if (!ok) {
        BN_free(publicValue);
        if (privateValue != m_Numbers->privateValue)
            BN_clear_free(privateValue);
        setError(E_GenerateKeyFailed);
        return false;
    }
    m_Numbers->privateValue = privateValue;
    freeNumber(m_Numbers->publicValue, false);
    m_Numbers->publicValue = publicValue;
    return true;
}

bool CSDH::setValue(BIGNUM*& slot, const QByteArray& value, bool secret)
{
    BIGNUM* number = BN_bin2bn(reinterpret_cast<const unsigned char*>(value.constData()), value.size(),
                               secret ? BN_secure_new() : nullptr);
    if (!number) {
        setError(E_Bin2BnFailed);
        return false;
    }
    if (secret)
        BN_set_flags(number, BN_FLG_CONSTTIME);
    freeNumber(slot, secret);
    slot = number;
    return true;
}

bool CSDH::setPrivateKey(const QByteArray& value)
{
    return initDH() && setValue(m_Numbers->privateValue, value, true);
}

bool CSDH::setPublicKey(const QByteArray& value)
{
    return initDH() && setValue(m_Numbers->publicValue, value, false);
}

bool CSDH::setGeneratorAndPrimeNumber(int generator, const QByteArray& prime)
{
    if (!initDH())
        return false;
    BIGNUM* g = BN_new();
    if (!g) {
        setError(E_BnNewFailed);
        return false;
    }
    if (!BN_set_word(g, static_cast<unsigned long>(generator))) {
        BN_free(g);
        setError(E_SetWordFailed);
        return false;
    }
    BIGNUM* p = BN_bin2bn(reinterpret_cast<const unsigned char*>(prime.constData()), prime.size(), nullptr);
    if (!p) {
        BN_free(g);
        setError(E_Bin2BnFailed);
        return false;
    }
    freeNumber(m_Numbers->p, false);
    freeNumber(m_Numbers->g, false);
    m_Numbers->p = p;
    m_Numbers->g = g;
    return true;
}

QByteArray CSDH::getSharedSecret(const QByteArray& peerPublic)
{
    if (!initDH())
        return QByteArray();
    BIGNUM* peer = BN_bin2bn(reinterpret_cast<const unsigned char*>(peerPublic.constData()), peerPublic.size(),
                             nullptr);
    if (!peer) {
        setError(E_Bin2BnFailed);
        return QByteArray();
    }
    const Numbers& n = *m_Numbers;
    if (!n.p || !n.g || !n.publicValue || !n.privateValue) {
        BN_free(peer);
        setError(E_NotInitialized);
        return QByteArray();
    }

    BnCtx ctx;
    BIGNUM* upper = BN_new();
    BIGNUM* secret = BN_secure_new();
    // A peer value of 0, 1 or p - 1 (or beyond) pins the secret to a value an
    // eavesdropper knows; such values were always refused.
    bool ok = ctx.ctx && upper && secret && BN_num_bits(n.p) <= c_MaxModulusBits && BN_is_odd(n.p) &&
              BN_sub(upper, n.p, BN_value_one()) && BN_cmp(peer, BN_value_one()) > 0 && BN_cmp(peer, upper) < 0 &&
              BN_mod_exp_mont_consttime(secret, peer, n.privateValue, n.p, ctx.ctx, nullptr) == 1;
    QByteArray result;
    if (ok) {
        const int size = BN_num_bytes(n.p);
        std::vector<unsigned char> buffer(static_cast<size_t>(size), 0);
        const int written = BN_bn2bin(secret, buffer.data());
        ok = written >= 0 && written <= size;
        // The secret stands left-aligned, followed by zeros: the form every
        // installation derives its AES key from.
        if (ok)
            result = QByteArray(reinterpret_cast<const char*>(buffer.data()), size);
        OPENSSL_cleanse(buffer.data(), buffer.size());
    }
    BN_free(peer);
    BN_free(upper);
    BN_clear_free(secret);
    if (!ok)
        setError(E_ComputeKeyFailed);
    return result;
}
