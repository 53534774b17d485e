// How strongly the version cache deflates each file: the lines of the
// compression-filter file (setting "compression-filter-file"), read once
// when the filter is made. The first line whose pattern matches a file's
// whole absolute path gives the entry's deflate parameters; without a
// match, or without the file, the version cache keeps its defaults.
//
// The list is filled under the write lock and walked under the read lock,
// so look-ups may come from several task threads at once.
#pragma once

#include "misc/CPath.h"
#include "sync/ACompressionFilter.h"
#include "sync/CFilterItem.h"

#include <QList>
#include <QReadWriteLock>

class CCompressionFilter : public ACompressionFilter
{
public:
    // Loads the file the setting names; a missing file leaves no lines.
    CCompressionFilter();
    // Without loading anything.
    explicit CCompressionFilter(const CPath& file);
    ~CCompressionFilter() override;

    // False when the file does not exist or cannot be read; the lines
    // loaded before stay then.
    bool loadFromFile(const CPath& file);
    bool findFilter(const CPath& path, CFilterItem& item) const override;
    int count() const;

private:
    mutable QReadWriteLock m_Lock;
    QList<CFilterItem> m_Filters;  // accepted lines in file order, one per pattern text
};
