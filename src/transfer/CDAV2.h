// Space storage on WebDAV servers. For now its log position.
#pragma once

#include "transfer/ATransferProtocol.h"

class CDAV2
{
public:
    // A WebDAV log position: the log is numbered continuously by message,
    // and a number falls on page number / page size at offset number % page
    // size. The text is the number. A page size below 1 leaves the position
    // at its start.
    class CDAVLogPos : public ATransferProtocol::CLogPos
    {
    public:
        CDAVLogPos(const QString& text, qint64 pageSize);

        qint64 getPageSize() const { return m_PageSize; }
        qint64 getMessageNumber() const;

        QString toString() const override;

    private:
        qint64 m_PageSize;
    };
};
