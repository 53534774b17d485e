// Upload inboxes: the inbox events and the hourly inbox check.
//
// An inbox is a row of tbl_inbox tied to a folder by the folder's path; a
// folder has at most one live inbox, so a new one ends the one before. The
// inbox path comes from other members as text: the folder row is made of
// that text as sent, and a text that cannot exist on disk ("..", empty
// components) gives a row marked InvalidPathName and Virtual, which never
// becomes a local path, instead of a normalised path somewhere else.
#include "sync/CSynchronizer.h"

#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CUserManager.h"
#include "core/CUserManagerMembership.h"
#include "db/CDBLog.h"
#include "db/CDBLogMeta.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "sync/CRefusedOwnVersions.h"

namespace {

// The folder's Path and Name in database form, split from the inbox's
// stored text ("/docs/inbox/" is "/docs/" and "inbox") without any
// normalisation, so that the raw check sees what was sent.
void splitInboxPath(const QString& inboxPath, QString& path, QString& name)
{
    QString text = inboxPath;
    if (text.isEmpty() || text == QLatin1String("/")) {
        path.clear();
        name = QStringLiteral("/");
        return;
    }
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    path = slash < 0 ? QString() : text.left(slash + 1);
    name = text.mid(slash + 1);
}

bool iAmInboxUser()
{
    CUserManager* users = CUserManager::isDestroyed() ? nullptr : CUserManager::instance();
    return users && users->iAmInboxUser();
}

} // namespace

// ---- The inbox folder ----------------------------------------------------------------------------

CDBFile CSynchronizer::makeInboxFolder(const QString& inboxPath, const QDateTime& createTime, quint32 creatorID)
{
    QString path;
    QString name;
    splitInboxPath(inboxPath, path, name);
    CDBFile dir;
    dir.setSpaceID(m_Space->getSpaceID());
    dir.setPath(path);
    dir.setName(name);
    dir.setFlags(CDBFileFlag::Directory | CDBFileFlag::Visible);
    dir.setAttributes(CFSInfo::Attributes());
    dir.setPermissions(mirrorOwnerPermissions(CFile::defaultDirPermissions()));
    checkAndCorrectPermissions(dir);
    dir.setCreateTime(createTime);
    dir.setCreatorID(creatorID);
    dir.setFlag(CDBFileFlag::OfflineAvailable, m_Space->getSpaceFlags().testFlag(CSpace::SF_OfflineAvailable) ||
                                                   m_Space->getPhaseOptions().testFlag(CSpace::PF_Export));
    checkAndCorrectPathInvalid(dir);
    return dir;
}

bool CSynchronizer::findInboxFolder(const QString& inboxPath, CDBFile& folder, bool& found)
{
    QString path;
    QString name;
    splitInboxPath(inboxPath, path, name);
    bool ok = false;
    const QList<CDBFile> rows =
        CDBFile::getEntries(m_Space->getSpaceID(), path, name, CDBFileFlag::FF_VisibleDirectoriesNotTrashed, &ok);
    if (!(ok && rows.size() <= 1)) {
        klPrintAssert("(ok && paths.size() <= 1)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    found = !rows.isEmpty();
    folder = found ? rows.first() : CDBFile();
    return true;
}

bool CSynchronizer::storeInboxFolder(CDBFile& folder)
{
    if (!CDBFileFlag().isValid(folder.getFlags())) {
        klPrintAssert("CDBFileFlag().isValid(inboxDir.getFlags())", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (folder.getFlags().testFlag(CDBFileFlag::InvalidPathName)) {
        // Its path cannot be walked: forcing it would normalise the text
        // into some other folder. The row stands alone, virtual.
        CDBLog noEntry;
        return createDirectory(folder, noEntry, false);
    }
    // Rows only: the offline-available task brings the folders to disk.
    if (!forcePath(folder, false, true))
        return false;
    const QString inboxPath = folder.getPath() + folder.getName() + QLatin1Char('/');
    bool found = false;
    if (!findInboxFolder(inboxPath, folder, found))
        return false;
    if (!found) {
        klPrintAssert("inboxDir.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    return true;
}

// ---- The inbox check -----------------------------------------------------------------------------

bool CSynchronizer::processInboxCheck()
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    // Without the right to change files nothing here is this member's to
    // do; the check is not marked done, so it comes again next run.
    if (!(m_Space->getLocalUserRights(true) & CRightMap::eFileChange))
        return KL_EXIT_PROCESSING(Success);

    KL_TRACE << "checking ...";
    // No event is being applied.
    m_Status = Success;
    m_CurrentEvent = CEvent();
    m_EventGroupGlobalID.clear();

    const quint32 spaceID = m_Space->getSpaceID();
    bool ok = false;
    const QList<CDBInbox> inboxes = CDBInbox::getEntriesBySpaceID(spaceID, CDBInboxFlag::IBF_NotDeleted, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool inboxUser = iAmInboxUser();
    bool runningWithExpiry = false;
    for (const CDBInbox& inbox : inboxes) {
        if (!isRunnable())
            return KL_EXIT_PROCESSING(Abort);
        if (!inbox.isValid())
            klPrintAssert("inbox.isValid()", __FILE__, __LINE__);
        const QDateTime expiry = inbox.getExpiryTime();
        if (expiry.isValid()) {
            if (expiry <= now)
                continue;
            runningWithExpiry = true;
        }
        if (!inboxUser)
            continue;
        CDBFile folder;
        bool found = false;
        if (!findInboxFolder(inbox.getPath(), folder, found))
            return false;
        if (found)
            continue;
        folder = makeInboxFolder(inbox.getPath(), now, m_Space->getLocalDeviceID());
        if (!storeInboxFolder(folder))
            return false;
    }

    if (!inboxUser && runningWithExpiry && !inviteInboxUser())
        return false;
    m_Space->setLastInboxCheckTime(now.toMSecsSinceEpoch());
    return KL_EXIT_PROCESSING(Success);
}

// ---- Inbox events --------------------------------------------------------------------------------

bool CSynchronizer::processSetInboxData()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CSetInboxDataEvent& ev = m_CurrentEvent.m_SetInboxDataEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    const bool deleting = ev.isDeleted();
    // Ending an inbox is also for those who may delete versions for good.
    const bool senderAllowed =
        deleting ? checkSender(CRightMap::ERightFlags(),
                               CRightMap::ERightFlags(CRightMap::eFileChange | CRightMap::eFileDeleteFinally))
                 : checkSender(CRightMap::eFileChange);
    if (!senderAllowed) {
        // Refused alike by every member, the inbox user too; this device
        // keeps its own inbox change to send it again once it may.
        if (!keepRefusedOwnInboxChange())
            return KL_EXIT_PROCESSING(Error);
        return KL_EXIT_PROCESSING(Skip);
    }

    const quint32 spaceID = m_Space->getSpaceID();
    const CEventHeader& header = m_CurrentEvent.m_Header;
    const bool fromInterface = header.isGuiOrApiEvent();
    const bool globalFromInterface = fromInterface && CEventType::isGlobalEventType(m_CurrentEvent.getEventType());
    const QDateTime stamp = m_CurrentEvent.getEventTimeStamp();
    CDBTransactionGuard transaction;

    bool ok = false;
    CDBInbox inbox = CDBInbox::getEntryByGlobalID(ev.getGlobalID(), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const bool exists = !(inbox == CDBInbox::s_Empty);
    if (exists && inbox.getSpaceID() != spaceID)
        return refuseEventContent("inbox.getSpaceID() == spaceID", __FILE__, __LINE__);
    // Only a change to a row already here can be this device's own.
    const bool isOwnReadBack = header.isOwnReadBackEvent(spaceID) && exists;

    CDBLogType::LogType logType = CDBLogType::LT_InboxChanged;
    if (deleting) {
        if (!exists)
            return KL_EXIT_PROCESSING(Skip);
        logType = CDBLogType::LT_InboxDeleted;
    } else if (!exists) {
        logType = CDBLogType::LT_InboxCreated;
    }
    const quint32 actingDevice = m_Space->getDeviceIDByDeviceGlobalID(membership::creatorGlobalID(m_CurrentEvent),
                                                                      m_CurrentEvent.getUserName());
    if (deleting) {
        inbox.setDeleteTime(stamp);
        inbox.setDeleterID(actingDevice);
        inbox.setFlag(CDBInboxFlag::Deleted, true);
    } else {
        if (!exists) {
            inbox.setGlobalID(ev.getGlobalID());
            inbox.setCreateTime(stamp);
            inbox.setCreatorID(actingDevice);
        }
        inbox.setSpaceID(spaceID);
        inbox.setPath(ev.getPath());
        if (ev.hasExpiryTime())
            inbox.setExpiryTime(ev.getExpiryTime());
        if (ev.hasPassword())
            inbox.setPasswordHash(ev.getPasswordHash());
        if (ev.hasDescription())
            inbox.setDescription(ev.getDescription());
        if (ev.hasMaxFileCount())
            inbox.setMaxFileCount(ev.getMaxFileCount());
        if (ev.hasMaxFileCountInterval())
            inbox.setMaxFileCountInterval(
                static_cast<CDateTimeHelper::DateInterval>(ev.getMaxFileCountInterval()));
        if (ev.hasMaxFileSize())
            inbox.setMaxFileSize(ev.getMaxFileSize());
        if (ev.hasMaxSize())
            inbox.setMaxSize(ev.getMaxSize());
    }
    if (!inbox.isValid(logType != CDBLogType::LT_InboxCreated))
        return refuseEventContent("inbox.isValid(logType != CDBLogType::LT_InboxCreated)", __FILE__, __LINE__);

    CMember member;
    if (!m_Space->getMemberByDeviceID(actingDevice, member))
        return refuseEventContent("ok", __FILE__, __LINE__);

    QList<CDBInbox> others;
    if (!deleting) {
        others = CDBInbox::getEntriesByPath(spaceID, inbox.getPath(), CDBInboxFlag::IBF_NotDeleted, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }

    CDBFile folder;
    bool folderFound = false;
    if (!findInboxFolder(inbox.getPath(), folder, folderFound))
        return false;
    const bool createFolder = globalFromInterface && !folderFound && !deleting;
    if (createFolder)
        folder = makeInboxFolder(inbox.getPath(), stamp, actingDevice);

    if (!transaction.begin())
        return KL_EXIT_PROCESSING(Error);
    if (createFolder && !storeInboxFolder(folder))
        return false;

    // A folder has one live inbox: a new one ends the one before.
    QList<CDBInbox> replaced;
    for (CDBInbox other : others) {
        if (other.getSpaceID() != inbox.getSpaceID()) {
            klPrintAssert("i->getSpaceID() == inbox.getSpaceID()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (other.getPath() != inbox.getPath()) {
            klPrintAssert("i->getPath() == inbox.getPath()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (other.isDeleted()) {
            klPrintAssert("!i->isDeleted()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (other.getGlobalID() == inbox.getGlobalID())
            continue;
        other.setDeleterID(actingDevice);
        other.setDeleteTime(stamp);
        other.setFlag(CDBInboxFlag::Deleted, true);
        if (!other.commitDB())
            return KL_EXIT_PROCESSING(Error);
        CDBLog entry;
        entry.setTimestamp(stamp);
        entry.setType(CDBLogType::LT_InboxDeleted);
        entry.setFlags(CDBLogFlags::LF_Synchronized);
        entry.setSpaceID(spaceID);
        entry.setUserID(member.getUserID());
        entry.setDeviceID(member.getDeviceID());
        entry.setAddressID(member.getAddressID());
        entry.addMeta(CDBLogMetaType::LMT_FileID, folder.getID());
        entry.addMeta(CDBLogMetaType::LMT_InboxID, other.getID());
        entry.setDetailString(0, folder.getPath());
        entry.setDetailString(1, folder.getName());
        if (!entry.insert()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        replaced.append(other);
    }

    if (!inbox.commitDB())
        return KL_EXIT_PROCESSING(Error);

    if (!isOwnReadBack) {
        CDBLog entry;
        entry.setTimestamp(stamp);
        entry.setType(logType);
        entry.setFlags(header.isLogEvent() ? CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized)
                                           : CDBLogFlags::LogFlags());
        entry.setSpaceID(spaceID);
        entry.setUserID(member.getUserID());
        entry.setDeviceID(member.getDeviceID());
        entry.setAddressID(member.getAddressID());
        entry.addMeta(CDBLogMetaType::LMT_FileID, folder.getID());
        entry.addMeta(CDBLogMetaType::LMT_InboxID, inbox.getID());
        entry.setDetailString(0, folder.getPath());
        entry.setDetailString(1, folder.getName());
        if (!deleting)
            entry.setDetailString(2, inbox.getDescription());
        if (!entry.insert()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (fromInterface)
            m_CurrentEvent.m_Header.setLogID(entry.getID());
    }

    if (globalFromInterface) {
        if (!insertEventOut(m_CurrentEvent))
            return false;
        if (!deleting && !inviteInboxUser())
            return false;
    }
    if (!transaction.commit())
        return KL_EXIT_PROCESSING(Error);

    // The views show an inbox at its folder; without a folder row there is
    // nothing to show it at.
    if (folder.getID() != 0) {
        for (const CDBInbox& other : replaced)
            signalInboxChanged(other, folder, Invalidate);
        signalInboxChanged(inbox, folder, deleting ? Invalidate : MaybeStore);
    }
    return KL_EXIT_PROCESSING(Success);
}

// ---- Own inbox changes the log refused for want of rights -----------------------------------------

bool CSynchronizer::keepRefusedOwnInboxChange()
{
    if (!m_SenderLackedRights || !isOwnEventAppliedHere(0))
        return true;
    CSetInboxDataEvent& ev = m_CurrentEvent.m_SetInboxDataEvent;
    if (!ev.isDeleted())
        return keepRefusedOwnEvent();

    // An inbox ended here: every other member, the inbox user among them,
    // keeps it live and takes uploads into it. This device shows it live as
    // they do until its deletion goes out again and is taken in.
    const quint32 spaceID = m_Space->getSpaceID();
    bool ok = false;
    CDBInbox inbox = CDBInbox::getEntryByGlobalID(ev.getGlobalID(), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    if (inbox == CDBInbox::s_Empty || inbox.getSpaceID() != spaceID || !inbox.isDeleted() ||
        inbox.getDeleterID() != m_Space->getLocalDeviceID() ||
        inbox.getDeleteTime().toMSecsSinceEpoch() != m_CurrentEvent.getEventTimeStamp().toMSecsSinceEpoch())
        return true;
    CDBFile folder;
    bool found = false;
    if (!findInboxFolder(inbox.getPath(), folder, found))
        return false;
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    if (!refusedOwnVersions::keepEvent(spaceID, m_CurrentEvent.hashEvent(), m_CurrentEvent.storeForDB()))
        return false;
    inbox.setFlag(CDBInboxFlag::Deleted, false);
    inbox.setDeleteTime(QDateTime());
    inbox.setDeleterID(0);
    if (!inbox.commitDB() || !transaction.commit())
        return false;
    KL_WARNING << "own deletion of inbox" << inbox.getGlobalID()
               << "refused by the log for want of rights; the inbox stays live until it is sent again";
    if (found)
        signalInboxChanged(inbox, folder, MaybeStore);
    return true;
}

bool CSynchronizer::endRefusedOwnInboxAgain(CEvent& event)
{
    // Ended here again as the person ended it; the read-back applies it as
    // this device's own.
    bool ok = false;
    CDBInbox inbox = CDBInbox::getEntryByGlobalID(event.m_SetInboxDataEvent.getGlobalID(), &ok);
    if (!ok || inbox == CDBInbox::s_Empty) {
        klPrintAssert("ok && inbox.isValid()", __FILE__, __LINE__);
        return false;
    }
    inbox.setFlag(CDBInboxFlag::Deleted, true);
    inbox.setDeleteTime(event.getEventTimeStamp());
    inbox.setDeleterID(m_Space->getLocalDeviceID());
    if (!inbox.commitDB())
        return false;
    CDBFile folder;
    bool found = false;
    if (!findInboxFolder(inbox.getPath(), folder, found))
        return false;
    if (found)
        signalInboxChanged(inbox, folder, Invalidate);
    return true;
}
