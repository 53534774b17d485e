// The blob of a kept own version before the version goes out again: where
// the version cache holds it no longer, the server is asked for it, and one
// the server no longer has goes up again from the Space folder's file.
#include "sync/CSynchronizer.h"

#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "db/CDBPackage.h"
#include "db/CDBVersion.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CArchiveManager.h"
#include "sync/CFileRecord.h"
#include "sync/CResourceReservation.h"
#include "sync/CVersionCache.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferManager.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

bool CSynchronizer::checkKeptVersionBlob(const CDBFile& file, CDBVersion& version, KeptBlob& outcome)
{
    outcome = KB_Ready;
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    if (version.getResourceID().isEmpty())
        return true;
    QByteArray id;
    if (!CArchiveManager::checkID(version.getResourceID(), id, "resource ID") ||
        !CTransferManager::isSafeGlobalID(id)) {
        outcome = KB_Lost;
        KL_CRITICAL << "a kept change cannot be sent again, its blob has no name the storage knows:" << file.getPath()
                    << file.getName();
        return true;
    }
    bool ok = false;
    const CDBPackage package = CDBPackage::getEntryByResourceID(id, &ok);
    if (!ok)
        return false;
    // A package the cache holds goes up again with the event (uploadAgain).
    // Only one whose bytes are on the server alone may have been taken by a
    // clean-up meanwhile, since no member took the version in.
    if (package == CDBPackage::emptyRecord() || package.getStatus() != CVersionCache::S_ON_SERVER)
        return true;

    // The probe is the storage's own blob request (every protocol has it),
    // written where a download of the blob would go; a download of the same
    // blob under way makes it wait for a later run.
    CResourceReservation reservation(id);
    if (!reservation.isConfirmed()) {
        outcome = KB_Wait;
        return true;
    }
    const QString name = QString::fromLatin1(id);
    const CPath probe = m_Space->getTransferInPath(name);
    if (probe.isEmpty() || probe.parent() != m_Space->getTransferInPath(QString()) || probe.name() != name) {
        outcome = KB_Wait;
        return true;
    }
    const std::unique_ptr<CHostTransfer> runner = CHostTransfer::create();
    const bool found = runner->getBlob(CProgressReference(), name, m_Space->getSpaceURL(),
                                       m_Space->getTransferInPath(QString()), m_Space->getSpaceServerFlags(),
                                       m_Space->getSpaceID());
    if (CFile::exists(probe) && !CFile::remove(probe))
        KL_WARNING << "the probe of a kept change's blob cannot be removed:" << probe.absolutePathAndName();
    if (found)
        return true;
    if (!runner->m_Result.isResourceNotFound()) {
        // Not heard: no word on the blob either way, so nothing goes out
        // that could name a blob nobody has; a later run asks again.
        KL_WARNING << "the blob of a kept change could not be looked for on the server, asked again later:"
                   << runner->m_Result.toString();
        outcome = KB_Wait;
        return true;
    }

    // Gone from the server: the Space folder's file still holding the
    // version is its one source left.
    CPath local;
    if (localPathOf(file, local)) {
        const CFileInfo info(local, false);
        if (info.exists(Qt::CaseSensitive) && !info.isDir() && !info.isSymLink()) {
            const CFileRecord disk(info, m_Space->getSpaceRoot(), nullptr);
            bool read = true;
            const bool holds = holdsVersionContent(disk, file, version, &read);
            if (!read) {
                outcome = KB_Wait;
                return true;
            }
            if (holds) {
                CDBVersion again = version;
                const QByteArray fingerprint = version.getFingerprint();
                const Status before = m_Status;
                const bool imported = importBlob(file, again, local);
                m_Status = before;
                // Changed while it was read, or no room in the cache now: a
                // later run takes it.
                if (!imported || again.getFingerprint() != fingerprint) {
                    outcome = KB_Wait;
                    return true;
                }
                if (!again.commitDB())
                    return false;
                KL_INFO << "the blob of a kept change was gone from the server; it goes up again from"
                        << local.absolutePathAndName();
                version = again;
                return true;
            }
        }
    }
    outcome = KB_Lost;
    KL_CRITICAL << "a kept change cannot be sent again: its content is gone from the server and the file here "
                   "holds it no longer:"
                << file.getPath() << file.getName();
    // The person is told in words, not the log alone: that change of the
    // file never reaches the others.
    const QString shown =
        CPath(file.getPath()).append(CPath(QStringList{file.getName()})).absolutePathAndName(false, false);
    if (!m_Space->addLocalTemporaryError(
            QCoreApplication::translate("CSynchronizer",
                                        "A change of %1 that was not sent for want of rights cannot be sent any "
                                        "more: its content is gone from the server, and the file here holds it no "
                                        "longer.")
                .arg(shown),
            QCoreApplication::translate("CSynchronizer", "Check that the file holds what it should.")))
        KL_WARNING << "the kept change that cannot be sent could not be named in the activities:" << shown;
    return true;
}
