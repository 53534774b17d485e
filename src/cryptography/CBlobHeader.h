// The header of blob files: the encrypted messages of a Space's log and the
// packages of the version cache, and the check made on them before use.
#pragma once

#include <QtGlobal>

// A blob file starts with its version as a 32-bit word, least significant
// byte first, in an encoded form: addend + version * multiplier (mod 2^32).
// From version 2 on a check word follows: the version word XOR the mask. Then
// comes the AES container. Every writer and reader of blobs uses these
// values; changing them makes every stored blob unreadable.
class CBlobHeader
{
public:
    static constexpr quint32 VersionAddend = 0x5A3C91E7u;
    static constexpr quint32 VersionMultiplier = 0x000E2B1Du;
    static constexpr quint32 CheckMask = 0xC6A4A793u;
    // Versions above this are no blob versions at all.
    static constexpr quint32 MaxVersion = 4095;
    static constexpr int WordSize = 4;

    static constexpr quint32 encodeVersion(quint32 version) { return version * VersionMultiplier + VersionAddend; }
    static constexpr quint32 decodeVersion(quint32 word) { return (word - VersionAddend) / VersionMultiplier; }
    static constexpr quint32 checkWord(quint32 versionWord) { return versionWord ^ CheckMask; }
    static constexpr bool hasCheckWord(quint32 version) { return version >= 2; }

    static void writeWord(quint32 word, char* out)
    {
        for (int i = 0; i < WordSize; ++i)
            out[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
    }
    static quint32 readWord(const char* in)
    {
        quint32 word = 0;
        for (int i = WordSize - 1; i >= 0; --i)
            word = (word << 8) | static_cast<unsigned char>(in[i]);
        return word;
    }
};

static_assert(CBlobHeader::decodeVersion(CBlobHeader::encodeVersion(CBlobHeader::MaxVersion)) == CBlobHeader::MaxVersion,
              "every blob version decodes back");
static_assert(static_cast<quint64>(CBlobHeader::MaxVersion) * CBlobHeader::VersionMultiplier < (1ull << 32),
              "encoded versions do not wrap into each other");
