// A storage protocol of a Space. For now it holds the protocols' common
// notion of a position in a Space's log.
#pragma once

#include <QtGlobal>

class ATransferProtocol
{
public:
    // A position in a Space's log: a page and an offset within the page.
    // Positions order by page first, then by offset.
    class CLogPos
    {
    public:
        CLogPos() = default;
        CLogPos(qint64 logPage, qint64 logOffset) : m_LogPage(logPage), m_LogOffset(logOffset) {}
        virtual ~CLogPos() = default;

        qint64 getLogPage() const { return m_LogPage; }
        qint64 getLogOffset() const { return m_LogOffset; }

        bool operator<(const CLogPos& other) const
        {
            if (m_LogPage != other.m_LogPage)
                return m_LogPage < other.m_LogPage;
            return m_LogOffset < other.m_LogOffset;
        }

    private:
        qint64 m_LogPage = 0;
        qint64 m_LogOffset = 0;
    };
};
