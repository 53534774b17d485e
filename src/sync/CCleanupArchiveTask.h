// The clean-up of the version cache. For now a pass refreshes the package
// totals and lets the working cache restart the tasks it refused; the
// removal of packages, junk and transfer leftovers comes with the clean-up
// proper.
#pragma once

#include "core/CTask.h"
#include "sync/CVersionCache.h"

#include <QByteArray>

#include <atomic>

class CCleanupArchiveTask : public CTask
{
public:
    CCleanupArchiveTask();

    void setFlags(bool userRequested, bool removeImportData, bool removeExportData);
    bool isUserRequested() const { return m_UserRequested.load(); }
    bool removeImportData() const { return m_RemoveImportData.load(); }
    bool removeExportData() const { return m_RemoveExportData.load(); }

    void performTask() override;

    // The status a package should have now, from the rows that use its
    // resource: kept offline, current and on disk, old or trashed, virtual,
    // or merely uploaded; a snapshot's package from the snapshot's phase.
    static CVersionCache::Status updateStatus(unsigned int spaceID, const QByteArray& resourceID,
                                              CVersionCache::Status currStatus);

private:
    std::atomic<bool> m_UserRequested{false};
    std::atomic<bool> m_RemoveImportData{false};
    std::atomic<bool> m_RemoveExportData{false};
};
