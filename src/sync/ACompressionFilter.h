// What the version cache asks of the compression filter: how to deflate the
// content of a path. The filter file and its loader come with the tasks'
// core services; until they are installed no pattern matches and every
// entry gets the deflate defaults.
#pragma once

#include "misc/CInstalledService.h"
#include "misc/CPath.h"

// One line of the compression-filter file.
class CFilterItem
{
public:
    CFilterItem() = default;
    CFilterItem(int level, int windowBits, int memLevel, int strategy)
        : m_Level(level), m_WindowBits(windowBits), m_MemLevel(memLevel), m_Strategy(strategy)
    {
    }
    int getLevel() const { return m_Level; }
    int getWindowBits() const { return m_WindowBits; }
    int getMemLevel() const { return m_MemLevel; }
    int getStrategy() const { return m_Strategy; }

private:
    int m_Level = -1;
    int m_WindowBits = -15;
    int m_MemLevel = 8;
    int m_Strategy = 0;
};

class ACompressionFilter
{
public:
    virtual ~ACompressionFilter() = default;
    // True and the first matching line when a pattern matches the path.
    virtual bool findFilter(const CPath& path, CFilterItem& item) const = 0;
};

class CNoCompressionFilter : public ACompressionFilter
{
public:
    bool findFilter(const CPath&, CFilterItem&) const override { return false; }
};

using CCompressionFilterService = CInstalledService<ACompressionFilter, CNoCompressionFilter>;
