// The byte buffer the low-level cryptographic routines hand to each other.
#pragma once

#include <QByteArray>

class CSErrorBuffer;

// A growable byte buffer on the process heap. Whenever a block is held it has
// one byte more than the length and that byte is 0, so the contents can always
// be read as a zero-terminated text.
//
// Ownership is explicit: the destructor releases nothing and a copy by value
// names the same block. Exactly one holder gives the block back, through
// setNull, replaceData, take or takeAsByteArray.
class CSVarbin
{
public:
    CSVarbin() = default;
    CSVarbin(const CSVarbin&) = default;
    CSVarbin& operator=(const CSVarbin&) = default;
    virtual ~CSVarbin() = default;

    // Resizes to n bytes (the first min(old, n) survive) and terminates the
    // block; false when the allocation fails, leaving the buffer as it was.
    virtual bool setSize(int n);
    // Frees the block, zeroing its bytes first when wipe is true.
    virtual void setNull(bool wipe);

    bool setData(const unsigned char* p, int n);
    // Adopts a heap block of at least n bytes; the old block is freed unwiped.
    void replaceData(unsigned char* p, int n);
    bool appendSize(int n);
    bool appendData(const void* p1, int n1);
    bool appendData(const void* p1, int n1, const void* p2, int n2);
    bool appendData(const void* p1, int n1, const void* p2, int n2, const void* p3, int n3);
    bool appendData(const void* p1, int n1, const void* p2, int n2, const void* p3, int n3, const void* p4,
                    int n4);

    CSVarbin copy() const;
    CSVarbin take();
    void toCString();

    int getSize() const { return m_size; }
    unsigned char* getData() const { return m_data; }
    bool isNull() const { return m_data == nullptr; }

    // Cursor read: copies up to max bytes from pos on; with skipSpace white
    // space is stepped over and not counted. Always true.
    bool read(int& got, int& pos, unsigned char* dst, int max, bool skipSpace, CSErrorBuffer* err) const;
    // Copies n bytes to pos, growing the buffer first when needed; the gap
    // between the old end and pos is zeroed.
    bool write(int pos, const unsigned char* src, int n, CSErrorBuffer* err);

    static CSVarbin copyFromByteArray(const QByteArray& bytes);
    QByteArray copyAsByteArray() const;
    QByteArray takeAsByteArray();

protected:
    bool appendPieces(const void* const* pieces, const int* sizes, int count);

    unsigned char* m_data = nullptr;
    int m_size = 0;
};
