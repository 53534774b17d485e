// Whole-file read and write through the C standard streams.
#pragma once

#include "cryptography/CSErrorBuffer.h"
#include "cryptography/CSVarbin.h"

class CSFileDump
{
public:
    // Creates or truncates path and writes all bytes of data.
    static bool writeFile(const char* path, CSVarbin data, CSErrorBuffer* err);
    // Appends the whole file to out; the file must exist and be writable.
    static bool readFile(const char* path, CSVarbin* out, CSErrorBuffer* err);
};
