#include "cryptography/CEVPCrypter.h"

#include "cryptography/CKeyAES.h"

#include <openssl/evp.h>

CEVPCrypter::CEVPCrypter(const CKeyAES& key, const QByteArray& iv, bool encrypt)
{
    if (key.getSize() != KeySize || iv.size() != IvSize)
        return;
    m_context = EVP_CIPHER_CTX_new();
    if (!m_context)
        return;
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(m_context, EVP_aes_256_cbc(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_key_length(m_context, key.getSize()) != 1 ||
        EVP_CipherInit_ex(m_context, nullptr, nullptr, key.getData(), ivBytes, -1) != 1 ||
        EVP_CIPHER_CTX_set_padding(m_context, 1) != 1) {
        EVP_CIPHER_CTX_free(m_context);
        m_context = nullptr;
    }
}

CEVPCrypter::~CEVPCrypter()
{
    EVP_CIPHER_CTX_free(m_context);
}

int CEVPCrypter::blockSize() const
{
    return m_context ? EVP_CIPHER_CTX_get_block_size(m_context) : 16;
}

bool CEVPCrypter::update(const QByteArray& in, QByteArray* out)
{
    if (!m_context || !out)
        return false;
    if (in.isEmpty())
        return true;
    out->resize(in.size() + blockSize());
    int produced = 0;
    if (EVP_CipherUpdate(m_context, reinterpret_cast<unsigned char*>(out->data()), &produced,
                         reinterpret_cast<const unsigned char*>(in.constData()), in.size()) != 1) {
        out->clear();
        return false;
    }
    out->resize(produced);
    return true;
}

bool CEVPCrypter::final(QByteArray* out)
{
    if (!m_context || !out)
        return false;
    out->resize(blockSize());
    int produced = 0;
    if (EVP_CipherFinal_ex(m_context, reinterpret_cast<unsigned char*>(out->data()), &produced) != 1) {
        out->clear();
        return false;
    }
    out->resize(produced);
    return true;
}
