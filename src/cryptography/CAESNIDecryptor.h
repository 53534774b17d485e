// AES decryption of single blocks through the processor's AES instructions,
// for the version-1 container's chain: there every block waits for the
// plaintext of the one before, so the cost of a call into the library for
// each 16-byte block (set-up, dispatch, a copy through its buffers) is paid
// in full for every block. Here a block is the key XOR, the rounds and one
// more XOR, with the round keys kept in registers.
#pragma once

// Holds the decryption round keys of one key; usable only when available()
// and setKey() both said yes. The keys are wiped with the object.
class CAESNIDecryptor
{
public:
    CAESNIDecryptor() = default;
    ~CAESNIDecryptor();
    CAESNIDecryptor(const CAESNIDecryptor&) = delete;
    CAESNIDecryptor& operator=(const CAESNIDecryptor&) = delete;

    // True when this build has the code and the processor has the
    // instructions, and use has not been switched off.
    static bool available();
    // Off makes available() false from then on, as on a processor without
    // the instructions (so the library's path can be tried on any machine).
    static void setAllowed(bool allowed);

    // Expands a 16-, 24- or 32-byte key; false for any other length or when
    // not available().
    bool setKey(const unsigned char* key, int keyLen);

    // D of one block; in and out may be the same.
    void decryptBlock(const unsigned char* in, unsigned char* out) const;

    // The version-1 chain over n bytes of whole blocks: P_i = D(C_i xor X),
    // then X becomes X xor P_i, with X read from and left in mask. out is
    // either in or does not overlap it.
    void unchain(const unsigned char* in, unsigned char* out, int n, unsigned char* mask) const;

private:
    static constexpr int kMaxRounds = 14;

    // Decryption round keys in the order they are applied (the equivalent
    // inverse cipher), 16 bytes each.
    alignas(16) unsigned char m_roundKeys[(kMaxRounds + 1) * 16] = {};
    int m_rounds = 0;
};
