// Error code and fixed-size message of the low-level cryptographic routines.
#pragma once

// A plain record: a code (0 = no error) and a message that always ends within
// its 256-byte field.
class CSErrorBuffer
{
public:
    enum Code {
        OutOfMemory = -6,
        FileNotFound = 2,
        KeyExists = -29735,
    };
    static constexpr int MessageSize = 256;

    void setError(int code, const char* text);
    void setError(int code, const char* format, const char* a);
    void setError(int code, const char* format, const char* a, const char* b);
    void setError(int code, const char* format, const char* a, unsigned int n);
    void setOutOfMemory(const char* where);
    void setSystemError(int err);
    void setSystemError(int err, const char* name);
    void setFileNotFound() { setSystemError(FileNotFound); }
    // Appends to the message, cutting what does not fit.
    void strcat(const char* s);

    // Copies at most size - 1 characters and terminates dst.
    static void strcpy(int size, char* dst, const char* src);

    int getCode() const { return m_code; }
    const char* getMessage() const { return m_message; }
    bool isFileNotFound() const { return m_code == FileNotFound; }
    bool isKeyExists() const { return m_code == KeyExists; }

private:
    void setFormatted(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

    int m_code = 0;
    char m_message[MessageSize] = {};
};
