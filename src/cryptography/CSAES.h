// The program's AES container: the format in which every message, file blob,
// stored key and settings file travels, and the process-wide random source.
#pragma once

#include <atomic>
#include <functional>

// A container is version (1 byte), crypt type (1 byte), a 16-byte first block
// and the encrypted stream of plaintext plus a 4-byte check trailer: exactly
// 22 bytes more than the plaintext, without padding. Plaintexts of up to 11
// bytes use a short form of one block.
//
// The container is read and written through two block hooks, so the same code
// serves memory buffers and devices. One object serves one operation at a
// time; its error fields keep the last error.
class CSAES
{
public:
    // Byte 1 of a container: which key the reader has to take. 255 is never
    // written; it names data in the legacy form.
    enum CryptType : int {
        CT_Default = 0,
        CT_HashedSuperPin = 1,
        CT_SuperPin = 2,
        CT_Legacy = 255,
    };

    enum ErrorCode {
        E_UnknownVersion = -14101,
        E_TooShort = -14102,
        E_ShortWrite = -14103,
        E_Corruption = -14104,
        E_InvalidKey = -14105,
        E_NoMemory = -14106,
        E_NotRunnable = -14108,
    };

    static constexpr int HeaderSize = 18;
    static constexpr int Overhead = 22;
    static constexpr int MessageSize = 128;

    CSAES();
    virtual ~CSAES();
    CSAES(const CSAES&) = delete;
    CSAES& operator=(const CSAES&) = delete;

    // Hooks: the number of bytes read or written, or -1 with a device error
    // code in *err. A short read means the source is exhausted; a write must
    // take all bytes.
    virtual int aes_read_block(unsigned char* buf, int n, int* err) = 0;
    virtual int aes_write_block(unsigned char* buf, int n, int* err) = 0;

    // A source held in memory may hand out its bytes without a copy: a
    // pointer to the next up to n bytes (count in *got, fewer only at its
    // end), valid for the rest of the operation; the bytes of successive calls
    // follow each other. Null when the source only copies through
    // aes_read_block.
    virtual const unsigned char* aes_read_in_place(int n, int* got);

    // A sink held in memory may take output where it will lie: the address of
    // its next byte and the room there (*room). Nothing counts as written
    // until aes_write_block is called with that address. Null when the sink
    // only copies.
    virtual unsigned char* aes_write_room(int* room);

    // The key length (16, 24 or 32 bytes) selects AES-128, -192 or -256.
    bool aes_encrypt(std::function<bool()> isRunnable, int version, CryptType type, const unsigned char* key,
                     int keyLen);
    bool aes_decrypt(std::function<bool()> isRunnable, const unsigned char* key, int keyLen);

    int aes_encrypt_dest_len(int version, int n);
    int aes_decrypt_dest_len(int n, const unsigned char* data);

    bool read_block(unsigned char* buf, int n, int* got);
    bool write_block(const unsigned char* buf, int n);

    // Records code with text, or with the code's own message when text is
    // null ("encode" or "decode" as encoding says).
    void aes_set_error(int code, const char* text, bool encoding);
    // True when an error is recorded.
    bool aes_get_error(int* code, const char** text) const;
    void aes_print_error(const char* prefix) const;

    static void aes_debug_on();

    // Random source. Seeded once per process before anything draws from it;
    // later calls only add bytes. Drawing from an unseeded source ends the
    // process: no caller ever gets unfilled random bytes.
    static void aes_sead_openssl(unsigned int seed);
    static void aes_sead_openssl(const void* bytes, int len, unsigned int seed);
    static void aes_fillrand(unsigned char* buf, int n);
    static unsigned int aes_get_rand();

protected:
    bool aes_encrypt_v1(std::function<bool()>& isRunnable, const unsigned char* key, int keyLen);
    bool aes_encrypt_v2(std::function<bool()>& isRunnable, CryptType type, const unsigned char* key, int keyLen);
    bool aes_decrypt_v1(std::function<bool()>& isRunnable, const unsigned char* key, int keyLen,
                        const unsigned char* header);
    bool aes_decrypt_v2(std::function<bool()>& isRunnable, const unsigned char* key, int keyLen,
                        const unsigned char* header);
    static int aes_encrypt_dest_len_v1(int n) { return n + Overhead; }
    static int aes_encrypt_dest_len_v2(int n) { return n + Overhead; }
    static int aes_decrypt_dest_len_v1(int n) { return n > Overhead ? n - Overhead : 0; }
    static int aes_decrypt_dest_len_v2(int n) { return n > Overhead ? n - Overhead : 0; }

    static std::atomic<bool> iOpenSSLSeeded;
    static std::atomic<bool> iDebugOn;

private:
    struct EncDataRec;
    struct DecDataRec;
    class BlockCipher;

    bool encryptContainer(std::function<bool()>& isRunnable, int version, CryptType type, const unsigned char* key,
                          int keyLen);
    bool decryptContainer(std::function<bool()>& isRunnable, int version, const unsigned char* key, int keyLen,
                          const unsigned char* header);
    bool readStream(EncDataRec& rec, unsigned char* buf, int n, int* got);
    bool writePlain(DecDataRec& rec, unsigned char* p, int n);

    int m_errorCode = 0;
    char m_errorMessage[MessageSize] = {};
    bool m_encoding = true; // direction of the running operation, for device errors
};
