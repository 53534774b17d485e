#include "cryptography/CSBase64.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Input bytes per block without line breaks (2080 characters of output).
constexpr int kPlainBlock = 1560;
constexpr int kBlockChars = 2080;
// Characters of the text decoded per piece.
constexpr int kBase64Piece = 400;

// Encodes n bytes (1..3 at the end) into out; returns the characters written.
int encodeGroup(const unsigned char* in, int n, char* out, const char* alphabet, bool pad)
{
    const unsigned int value = (static_cast<unsigned int>(in[0]) << 16) |
                               (n > 1 ? static_cast<unsigned int>(in[1]) << 8 : 0u) | (n > 2 ? in[2] : 0u);
    out[0] = alphabet[(value >> 18) & 0x3F];
    out[1] = alphabet[(value >> 12) & 0x3F];
    int chars = 2;
    if (n > 1)
        out[chars++] = alphabet[(value >> 6) & 0x3F];
    if (n > 2)
        out[chars++] = alphabet[value & 0x3F];
    if (pad) {
        while (chars < 4)
            out[chars++] = '=';
    }
    return chars;
}

int encodeRun(const unsigned char* in, int n, char* out, const char* alphabet, bool pad)
{
    int chars = 0;
    for (int i = 0; i < n; i += 3)
        chars += encodeGroup(in + i, std::min(3, n - i), out + chars, alphabet, pad);
    return chars;
}

// The 6-bit value of a character of either alphabet, -1 for others; '=' in
// the middle of a piece counts as 0.
int valueOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    switch (c) {
    case '+':
    case '-':
        return 62;
    case '/':
    case '_':
        return 63;
    case '=':
        return 0;
    default:
        return -1;
    }
}

} // namespace

CSVarchar CSBase64::base64_encode(CSVarbin data, int lineLength)
{
    m_error.setError(0, "");
    const int size = data.getData() ? data.getSize() : 0;
    if (size <= 0)
        return CSVarchar();

    const bool urlSafe = lineLength < 0;
    const char* alphabet = urlSafe ? kUrlSafe : kStandard;
    const int lineChars = lineLength > 0 ? (lineLength + 3) / 4 * 4 : 0;
    const int lineBytes = lineChars / 4 * 3;
    // A line longer than a block still gets a block of its own.
    const int linesPerBlock = lineChars > 0 ? std::max(1, kBlockChars / (lineChars + 2)) : 0;
    const int blockBytes = lineChars > 0 ? linesPerBlock * lineBytes : kPlainBlock;
    const int blockChars = lineChars > 0 ? linesPerBlock * (lineChars + 2) : kBlockChars;

    std::vector<char> block(static_cast<size_t>(blockChars) + 4);
    CSVarchar result;
    int outPos = 0;
    for (int inPos = 0; inPos < size; inPos += blockBytes) {
        const int n = std::min(blockBytes, size - inPos);
        const unsigned char* in = data.getData() + inPos;
        int chars = 0;
        if (lineChars > 0) {
            for (int done = 0; done < n; done += lineBytes) {
                if (inPos + done > 0) {
                    block[chars++] = '\r';
                    block[chars++] = '\n';
                }
                chars += encodeRun(in + done, std::min(lineBytes, n - done), block.data() + chars, alphabet, true);
            }
        } else {
            chars = encodeRun(in, n, block.data(), alphabet, !urlSafe);
        }
        if (!result.write(outPos, reinterpret_cast<const unsigned char*>(block.data()), chars, &m_error)) {
            result.setNull(false);
            return CSVarchar();
        }
        outPos += chars;
    }
    return result;
}

CSVarbin CSBase64::base64_decode(CSVarchar text)
{
    m_error.setError(0, "");
    CSVarbin result;
    int outPos = 0;
    int pos = 0;
    unsigned char piece[kBase64Piece];
    unsigned char bytes[kBase64Piece];
    for (;;) {
        int got = 0;
        text.read(got, pos, piece, kBase64Piece, true, nullptr);
        if (got == 0)
            break;
        int n = got;
        while (n > 0 && piece[n - 1] == '=')
            --n;
        int produced = 0;
        for (int i = 0; i < n; i += 4) {
            const int group = std::min(4, n - i);
            unsigned int value = 0;
            for (int j = 0; j < 4; ++j) {
                int v = 0;
                if (j < group) {
                    v = valueOf(piece[i + j]);
                    if (v < 0) {
                        m_error.setError(E_InvalidCharacter, "Base64 decode error- invalid character");
                        result.setNull(false);
                        return CSVarbin();
                    }
                }
                value = (value << 6) | static_cast<unsigned int>(v);
            }
            const unsigned char three[3] = {static_cast<unsigned char>(value >> 16),
                                            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
            const int count = group - 1; // 4 -> 3, 3 -> 2, 2 -> 1, 1 -> 0
            std::memcpy(bytes + produced, three, static_cast<size_t>(count));
            produced += count;
        }
        if (produced > 0) {
            if (!result.write(outPos, bytes, produced, &m_error)) {
                result.setNull(false);
                return CSVarbin();
            }
            outPos += produced;
        }
    }
    if (outPos == 0) {
        result.setNull(false);
        return CSVarbin();
    }
    return result;
}

CSVarbin CSBase64::base64_decode(const char* text)
{
    CSVarchar temporary;
    temporary.setCString(text);
    CSVarbin result = base64_decode(temporary);
    temporary.setNull(false);
    return result;
}
