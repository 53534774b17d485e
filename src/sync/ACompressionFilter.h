// What the version cache asks of the compression filter: how to deflate the
// content of a path. The archive manager makes the real filter
// (CCompressionFilter) and installs it here; until then, and in tests that
// install none, no pattern matches and every entry gets the deflate
// defaults.
#pragma once

#include "misc/CInstalledService.h"
#include "misc/CPath.h"
#include "sync/CFilterItem.h"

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
