// The base of the program's asymmetric key classes.
#pragma once

#include "cryptography/CSBase64.h"
#include "cryptography/CSErrorBuffer.h"
#include "cryptography/CSVarbin.h"
#include "cryptography/CSVarchar.h"

#include <functional>

class CSAESBuffer;

// What every key needs: its version text, the reason of its last failure and
// the pieces the key formats are made of: key=value text lines (each ended by
// CR LF), the folding of a password into a key of fixed length, Base64, and
// data sealed in the program's AES container.
//
// The chain CSBaseKey -> CSPemKey (RSA) -> DUDEKey (Diffie-Hellman) ->
// CSAsymKey (key blocks and messages) makes one key object that is at once an
// RSA and a Diffie-Hellman key; its key type says which half is in use.
//
// Buffers handed out are the caller's to release (CSVarbin::setNull). A
// failure gives false or a null buffer, with the reason in getError().
class CSBaseKey
{
public:
    enum ErrorCode
    {
        E_OutOfMemory = -6,
        E_KeyInformation = -29730,
        E_Incompatible = -29736
    };

    CSBaseKey() = default;
    virtual ~CSBaseKey();
    CSBaseKey(const CSBaseKey&) = delete;
    CSBaseKey& operator=(const CSBaseKey&) = delete;

    CSErrorBuffer* getError() { return &m_Error; }
    // The key's version text, for example "1.0/RSA/PEM"; null while unset.
    const char* getVersionText() const { return m_Version.getCString(); }

    // Folds the password into length (at most 32) bytes at key: byte i of the
    // password sets key[i] below length and is XOR-ed into key[i % length]
    // beyond it. Key bytes beyond a shorter password are left as they are.
    static void passwordToKey(unsigned char* key, int length, CSVarbin password);

    // Null data or text give a null result without an error.
    CSVarchar b64Encode(CSVarbin data, int lineLength);
    CSVarbin b64Decode(CSVarchar text);

    // The value of the first occurrence of name in text, when "=" follows it:
    // up to the next CR LF or the end. Null when name is missing, is not
    // followed by "=", or has an empty value; with required that also sets
    // -29730.
    CSVarchar getValue(CSVarchar text, const char* name, bool required);
    // getValue, then Base64-decoded. A value that decodes to no byte counts
    // as missing.
    CSVarbin getKey(CSVarchar text, const char* name, bool required);

    // data in an AES container (crypt type 0) of the given version under the
    // password folded to keyLength bytes.
    CSVarbin aesEncrypt(std::function<bool()> isRunnable, int containerVersion, CSVarbin password, int keyLength,
                        const unsigned char* data, int length);
    CSVarchar aesDecrypt(std::function<bool()> isRunnable, CSVarbin password, int keyLength, CSVarbin container);

protected:
    // Sealing under a pass phrase, as key blocks and private values are
    // sealed: a version-1 container, AES-128 under the MD5 of the pass phrase
    // (null counts as empty). where names the caller in an out-of-memory
    // error.
    CSVarbin sealWithPassPhrase(std::function<bool()> isRunnable, const char* passPhrase, const unsigned char* data,
                                int length, const char* where);
    CSVarchar openWithPassPhrase(std::function<bool()> isRunnable, const char* passPhrase, CSVarbin sealed,
                                 const char* where);

    // Replaces the version text; false when out of memory.
    bool setVersionText(const char* text);
    // The version text as the key's own copy, to be read while it is changed.
    const CSVarchar& versionText() const { return m_Version; }

    CSVarchar m_Version;
    CSErrorBuffer m_Error;
    CSBase64 m_Base64;

private:
    static constexpr int c_SealKeyLength = 16;

    // The container's result as a buffer, or its error in the key's.
    CSVarbin containerResult(const CSAESBuffer& aes, int n, unsigned char* out);
    CSVarbin passPhraseDigest(const char* passPhrase, const char* where);
};
