// Base64 for keys, key blocks and short binary values.
#pragma once

#include "cryptography/CSErrorBuffer.h"
#include "cryptography/CSVarbin.h"
#include "cryptography/CSVarchar.h"

// The line length of the encoder picks the form:
//   > 0  standard alphabet, '=' padding, CR LF after every line of the length
//        rounded up to a multiple of 4 (none after the last line);
//   = 0  standard alphabet, '=' padding, one line;
//   < 0  URL-safe alphabet ('-' and '_'), no padding, one line.
// The decoder reads both alphabets in one text and ignores white space.
// Input buffers stay owned by the caller.
class CSBase64
{
public:
    // A character outside both alphabets (white space and '=' aside).
    static constexpr int E_InvalidCharacter = -14120;

    // The null text for empty data.
    CSVarchar base64_encode(CSVarbin data, int lineLength);
    // The null buffer when the text holds nothing to decode, or on an error.
    CSVarbin base64_decode(CSVarchar text);
    CSVarbin base64_decode(const char* text);

    CSErrorBuffer* getError() { return &m_error; }

private:
    CSErrorBuffer m_error;
};
