// The rows of the version list, computed on FETCH: for the file whose ID is
// the request's key, one row per version, deleted ones included, with every
// role of CVersionListModel. It reads through the GUI item cache, the
// version-status cache, the Space manager, the user manager and the
// transfer manager, and changes nothing.
//
// Only full fetches are answered. A key that is no file ID, a file or Space
// that is gone, a failed read of the versions or the program stopping
// answer the invalid CFetchResult(): the model keeps the rows it shows.
#pragma once

#include "models/CModelDataFetcher.h"

#include <QDateTime>
#include <QMap>
#include <QSharedPointer>

class CDBFile;
class CDBVersion;
class CSpace;
class CSpaceActionValidator;

class CVersionModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Newest request first.
    explicit CVersionModelDataFetcher(QObject* parent = nullptr);
    ~CVersionModelDataFetcher() override;

    CFetchResult fetch(CFetchRequest fetchRequest) override;

    // One row of a version of the file; numbers maps the file's version IDs
    // to their (possibly provisional) numbers.
    CModelData versionToModelData(const QMap<unsigned int, unsigned int>& numbers, QSharedPointer<CSpace> space,
                                  const CDBFile& file, const CSpaceActionValidator& spaceValidator,
                                  const CDBVersion& version) const;

    // The time the default expiry of a new publication counts from (UTC).
    // Tests replace it; null restores the system clock. Returns the
    // previous clock.
    using Clock = QDateTime (*)();
    static Clock setClock(Clock clock);
    static QDateTime now();
};
