// One line of the compression-filter file: a wildcard pattern of absolute
// file paths and the deflate parameters of the zip entries it covers. A
// default item holds exactly the parameters the version cache uses when no
// line matches.
#pragma once

#include <QRegExp>
#include <QString>

class CFilterItem
{
public:
    CFilterItem() = default;
    CFilterItem(int level, int windowBits, int memLevel, int strategy)
        : m_Level(level), m_WindowBits(windowBits), m_MemLevel(memLevel), m_Strategy(strategy)
    {
    }
    virtual ~CFilterItem() = default;
    CFilterItem(const CFilterItem&) = default;
    CFilterItem& operator=(const CFilterItem&) = default;

    // Parses "key=value;...:pattern"; false with a warning for a line that
    // does not hold, and the item is then not to be used.
    bool setFilter(const QString& line);
    // Whether the pattern matches the whole text, in any letter case.
    bool isMatch(const QString& text) const;

    QString getFilterLine() const { return m_FilterLine; }
    QString getPattern() const { return m_Pattern.pattern(); }
    int getLevel() const { return m_Level; }
    int getWindowBits() const { return m_WindowBits; }
    int getMemLevel() const { return m_MemLevel; }
    int getStrategy() const { return m_Strategy; }

private:
    QString m_FilterLine;
    QRegExp m_Pattern;
    int m_Level = -1;        // the compressor's default level
    int m_WindowBits = -15;  // raw deflate, 32 KiB window: what a zip entry holds
    int m_MemLevel = 8;
    int m_Strategy = 0;
};
