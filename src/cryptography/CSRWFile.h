// Reading and writing a whole file into a byte buffer, for the key store.
#pragma once

#include "cryptography/CSErrorBuffer.h"
#include "cryptography/CSVarbin.h"

class CSRWFile
{
public:
    CSRWFile() = default;
    virtual ~CSRWFile() = default;

    virtual bool readFile(CSVarbin* out, CSErrorBuffer& err) = 0;
    virtual bool writeFile(CSVarbin data, CSErrorBuffer& err) = 0;
};
