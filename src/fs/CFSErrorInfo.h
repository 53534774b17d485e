// The last OS error a file or folder object met, kept with the object so a
// caller can explain a failure after the fact ("could not create the folder:
// Permission denied").
#pragma once

#include <QString>

class CFSErrorInfo
{
public:
    CFSErrorInfo() = default;
    CFSErrorInfo(const CFSErrorInfo&) = default;
    CFSErrorInfo& operator=(const CFSErrorInfo&) = default;
    virtual ~CFSErrorInfo() = default;

    int getLastErrorCode() const { return m_LastErrorCode; }
    // The system's text for the recorded code; empty for 0.
    QString getLastErrorString() const;
    // Read errno of the calling thread, record it and return it.
    int getUpdatedErrorCode() const;
    QString getUpdatedErrorString() const;
    QString getErrorString(bool update) const;

    // The text of the calling thread's errno; records nothing.
    static QString getCurrentErrorString();

protected:
    void setLastErrorCode(int code) const { m_LastErrorCode = code; }

private:
    mutable int m_LastErrorCode = 0;
};
