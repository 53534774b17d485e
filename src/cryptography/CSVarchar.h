// Zero-terminated text on the byte buffer of the low-level cryptographic code.
#pragma once

#include "cryptography/CSVarbin.h"

// A CSVarbin whose bytes are text. Construction from another buffer is
// shallow: the new value names the same block, and like its base it releases
// nothing on destruction.
class CSVarchar : public CSVarbin
{
public:
    CSVarchar() = default;
    CSVarchar(const CSVarchar& other) = default;
    CSVarchar(const CSVarbin& other) : CSVarbin(other) {}
    CSVarchar& operator=(const CSVarchar& other) = default;
    ~CSVarchar() override = default;

    bool set(const char* p, int n) { return setData(reinterpret_cast<const unsigned char*>(p), n); }
    // Null for the null text; otherwise the terminated text.
    const char* getCString() const;
    bool setCString(const char* s);
    bool setInt(int v);

    bool append(const char* s);
    bool append(int v);
    // Seconds since the epoch as local time, "%m/%d/%Y %H:%M:%S.00".
    bool appendDate(int t);
    bool append(const char* a, const char* b);
    bool append(const char* a, const char* b, const char* c);
    bool append(const char* a, const char* b, const char* c, const char* d);
    bool append(const char* a, int v, const char* b);
    bool append(const CSVarchar& other);

    // Keeps the text behind the first mark; empty (not null) without a mark.
    bool setRight(const char* mark);
    // Keeps the text before the first mark; unchanged without a mark.
    bool setLeft(const char* mark);

    CSVarchar copy() const { return CSVarchar(CSVarbin::copy()); }
    CSVarchar take() { return CSVarchar(CSVarbin::take()); }

    int toInt() const;
    void toLower();
};
