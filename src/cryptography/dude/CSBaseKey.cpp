#include "cryptography/dude/CSBaseKey.h"

#include "cryptography/CSAESBuffer.h"
#include "cryptography/CSMd5.h"
#include "cryptography/dude/CSOwned.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace {

// The first occurrence of needle in the size bytes at text; the text may hold
// binary bytes (a message's encrypted part), so the search does not stop at
// a zero byte.
const unsigned char* findBytes(const unsigned char* text, int size, const char* needle)
{
    const int n = static_cast<int>(std::strlen(needle));
    if (!text || n == 0 || size < n)
        return nullptr;
    const unsigned char* end = text + size;
    const unsigned char* found = std::search(text, end, needle, needle + n);
    return found == end ? nullptr : found;
}

} // namespace

CSBaseKey::~CSBaseKey()
{
    m_Version.setNull(false);
}

bool CSBaseKey::setVersionText(const char* text)
{
    if (!m_Version.setCString(text)) {
        m_Error.setOutOfMemory(nullptr);
        return false;
    }
    return true;
}

void CSBaseKey::passwordToKey(unsigned char* key, int length, CSVarbin password)
{
    if (!key || length <= 0 || password.isNull())
        return;
    const unsigned char* p = password.getData();
    for (int i = 0; i < password.getSize(); ++i) {
        if (i < length)
            key[i] = p[i];
        else
            key[i % length] ^= p[i];
    }
}

CSVarchar CSBaseKey::b64Encode(CSVarbin data, int lineLength)
{
    if (data.isNull())
        return CSVarchar();
    CSVarchar text = m_Base64.base64_encode(data, lineLength);
    if (text.isNull() && m_Base64.getError()->getCode() != 0)
        m_Error = *m_Base64.getError();
    return text;
}

CSVarbin CSBaseKey::b64Decode(CSVarchar text)
{
    if (text.isNull())
        return CSVarbin();
    CSVarbin bytes = m_Base64.base64_decode(text);
    if (bytes.isNull() && m_Base64.getError()->getCode() != 0)
        m_Error = *m_Base64.getError();
    return bytes;
}

CSVarchar CSBaseKey::getValue(CSVarchar text, const char* name, bool required)
{
    CSVarchar value;
    const unsigned char* data = text.getData();
    const int size = text.getSize();
    const unsigned char* found = name ? findBytes(data, size, name) : nullptr;
    if (found) {
        const unsigned char* from = found + std::strlen(name);
        const unsigned char* end = data + size;
        if (from < end && *from == '=') {
            ++from;
            const unsigned char* lineEnd = findBytes(from, static_cast<int>(end - from), "\r\n");
            const int length = static_cast<int>((lineEnd ? lineEnd : end) - from);
            if (length > 0 && !value.setData(from, length)) {
                m_Error.setOutOfMemory(nullptr);
                return CSVarchar();
            }
        }
    }
    if (value.isNull() && required)
        m_Error.setError(E_KeyInformation, "Cannot extract key information, check password");
    return value;
}

CSVarbin CSBaseKey::getKey(CSVarchar text, const char* name, bool required)
{
    CSVarchar value = getValue(text, name, required);
    if (value.isNull())
        return CSVarbin();
    CSVarbin bytes = b64Decode(value);
    value.setNull(false);
    // A value of padding or a lone character decodes to nothing, and the
    // decoder calls that no error: a required key is still missing then.
    if (bytes.isNull() && required && m_Base64.getError()->getCode() == 0)
        m_Error.setError(E_KeyInformation, "Cannot extract key information, check password");
    return bytes;
}

CSVarbin CSBaseKey::aesEncrypt(std::function<bool()> isRunnable, int containerVersion, CSVarbin password,
                               int keyLength, const unsigned char* data, int length)
{
    unsigned char key[32] = {};
    passwordToKey(key, std::min(keyLength, 32), password);
    CSAESBuffer aes;
    unsigned char* out = nullptr;
    const int n = aes.aes_encrypt_data(std::move(isRunnable), containerVersion, CSAES::CT_Default, key, keyLength,
                                       data, length, &out);
    OPENSSL_cleanse(key, sizeof key);
    return containerResult(aes, n, out);
}

CSVarchar CSBaseKey::aesDecrypt(std::function<bool()> isRunnable, CSVarbin password, int keyLength,
                                CSVarbin container)
{
    unsigned char key[32] = {};
    passwordToKey(key, std::min(keyLength, 32), password);
    CSAESBuffer aes;
    unsigned char* out = nullptr;
    const int n = aes.aes_decrypt_data(std::move(isRunnable), key, keyLength, container.getData(),
                                       container.getSize(), &out);
    OPENSSL_cleanse(key, sizeof key);
    return CSVarchar(containerResult(aes, n, out));
}

CSVarbin CSBaseKey::containerResult(const CSAESBuffer& aes, int n, unsigned char* out)
{
    if (n < 0) {
        int code = 0;
        const char* text = nullptr;
        aes.aes_get_error(&code, &text);
        m_Error.setError(code, text);
        return CSVarbin();
    }
    // The container code hands out n bytes and a terminating zero.
    CSVarbin result;
    result.replaceData(out, n);
    return result;
}

CSVarbin CSBaseKey::passPhraseDigest(const char* passPhrase, const char* where)
{
    CSMd5 md5;
    CSVarbin digest = md5.md5_string(passPhrase ? passPhrase : "");
    if (digest.isNull())
        m_Error.setOutOfMemory(where);
    return digest;
}

CSVarbin CSBaseKey::sealWithPassPhrase(std::function<bool()> isRunnable, const char* passPhrase,
                                       const unsigned char* data, int length, const char* where)
{
    CSOwned<CSVarbin> digest(passPhraseDigest(passPhrase, where));
    if (digest->isNull())
        return CSVarbin();
    return aesEncrypt(std::move(isRunnable), 1, digest.get(), c_SealKeyLength, data, length);
}

CSVarchar CSBaseKey::openWithPassPhrase(std::function<bool()> isRunnable, const char* passPhrase, CSVarbin sealed,
                                        const char* where)
{
    CSOwned<CSVarbin> digest(passPhraseDigest(passPhrase, where));
    if (digest->isNull())
        return CSVarchar();
    return aesDecrypt(std::move(isRunnable), digest.get(), c_SealKeyLength, sealed);
}
