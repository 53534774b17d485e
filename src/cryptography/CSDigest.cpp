#include "cryptography/CSDigest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

CSDigest::CSDigest(Algorithm algorithm) : m_algorithm(algorithm), m_length(algorithm == MD5 ? 16 : 32)
{
    m_context = EVP_MD_CTX_new();
    init();
}

CSDigest::~CSDigest()
{
    EVP_MD_CTX_free(m_context);
    OPENSSL_cleanse(m_digest, sizeof m_digest);
}

void CSDigest::init()
{
    m_finished = false;
    if (m_context)
        EVP_DigestInit_ex(m_context, m_algorithm == MD5 ? EVP_md5() : EVP_sha256(), nullptr);
}

void CSDigest::append(const unsigned char* p, int n)
{
    if (m_context && !m_finished && p && n > 0)
        EVP_DigestUpdate(m_context, p, static_cast<size_t>(n));
}

void CSDigest::appendText(const char* s)
{
    append(reinterpret_cast<const unsigned char*>(s), s ? static_cast<int>(std::strlen(s)) : 0);
}

unsigned char* CSDigest::finish()
{
    if (!m_finished) {
        unsigned int size = 0;
        if (!m_context || EVP_DigestFinal_ex(m_context, m_digest, &size) != 1)
            std::memset(m_digest, 0, sizeof m_digest);
        m_finished = true;
    }
    return m_digest;
}

CSVarbin CSDigest::digestOf(const char* text)
{
    init();
    append(reinterpret_cast<const unsigned char*>(text), text ? static_cast<int>(std::strlen(text)) : 0);
    CSVarbin result;
    if (!result.setData(finish(), m_length))
        result.setNull(false);
    return result;
}

CSVarchar CSDigest::hexDigest()
{
    static const char kDigits[] = "0123456789ABCDEF";
    const unsigned char* digest = finish();
    char text[64];
    for (int i = 0; i < m_length; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    CSVarchar result;
    if (!result.set(text, 2 * m_length))
        result.setNull(false);
    return result;
}

