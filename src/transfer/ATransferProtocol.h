// A storage protocol of a Space. For now it holds the protocols' common
// notion of a position in a Space's log.
#pragma once

#include <QString>
#include <QtGlobal>

class ATransferProtocol
{
public:
    // A position in a Space's log: a page and an offset within the page.
    // Positions order by page first, then by offset. Each protocol writes
    // its positions as text in its own way.
    class CLogPos
    {
    public:
        CLogPos() = default;
        CLogPos(qint64 logPage, qint64 logOffset) : m_LogPage(logPage), m_LogOffset(logOffset) {}
        virtual ~CLogPos() = default;

        qint64 getLogPage() const { return m_LogPage; }
        qint64 getLogOffset() const { return m_LogOffset; }

        // The text form stored with the Space; plain "%1_%2" here.
        virtual QString toString() const
        {
            return QStringLiteral("%1_%2").arg(m_LogPage).arg(m_LogOffset);
        }

        bool operator<(const CLogPos& other) const
        {
            if (m_LogPage != other.m_LogPage)
                return m_LogPage < other.m_LogPage;
            return m_LogOffset < other.m_LogOffset;
        }
        // The same page and offset; the text may differ beyond them.
        bool isSamePosition(const CLogPos& other) const
        {
            return m_LogPage == other.m_LogPage && m_LogOffset == other.m_LogOffset;
        }

    protected:
        void setPosition(qint64 logPage, qint64 logOffset)
        {
            m_LogPage = logPage;
            m_LogOffset = logOffset;
        }

    private:
        qint64 m_LogPage = 0;
        qint64 m_LogOffset = 0;
    };
};
