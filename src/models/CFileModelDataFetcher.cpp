#include "models/CFileModelDataFetcher.h"

#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFlags.h"
#include "db/CDBInbox.h"
#include "db/CDBPublishedVersion.h"
#include "fs/CFSInfo.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CSetting.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CFormatsLocale.h"
#include "misc/CStringHelper.h"
#include "models/CPublicationLink.h"
#include "models/CSpaceFileListModel.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CRefusedOwnVersions.h"
#include "transfer/CTransferManager.h"

#include <QFileDevice>
#include <QLocale>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

QDateTime fileRowSystemNow()
{
    return QDateTime::currentDateTimeUtc();
}

CFileModelDataFetcher::Clock s_fileRowClock = &fileRowSystemNow;

// Version look-ups wait in lists of at most this many IDs, one statement each.
constexpr int kFileRowVersionBatch = 500;

constexpr int kFileRowTypeFile = 0;
constexpr int kFileRowTypeFolder = 1;

bool isFileRowArchivedPhase(CSpace::Phase phase)
{
    return phase == CSpace::P_USER_LEFT_ARCHIVE || phase == CSpace::P_USER_LEFT_ARCHIVE_DELINFS ||
           phase == CSpace::P_ARCHIVED || phase == CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS;
}

QSharedPointer<CSpace> fileRowSpace(unsigned int spaceID)
{
    if (spaceID == 0 || !CKernel::isSpaceManagerInitialized())
        return QSharedPointer<CSpace>();
    return CKernel::sSpaceManager()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
}

CGuiItemCache* fileRowItems()
{
    return CGuiItemCache::instance();
}

CGuiVersionStatusCache* fileRowStatus()
{
    return CGuiVersionStatusCache::instance();
}

QString fileRowMemberName(unsigned int spaceID, unsigned int deviceID)
{
    return CUserManager::instance()->getFullNameByDeviceID(spaceID, deviceID);
}

QString fileRowGuiTime(const QDateTime& time)
{
    return CDateTimeHelper::dateTimeToGuiString(time.toLocalTime());
}

QString fileRowSizeText(qint64 bytes)
{
    return CStringHelper::bytesToTextRepresentation(bytes, 0, 'f', 1, QLatin1Char(' '));
}

bool isFileRowServer375orLater(const std::array<int, 3>& version)
{
    const int major = version[0];
    const int minor = version[1];
    const int patch = version[2];
    return major > 3 || (major == 3 && (minor > 7 || (minor == 7 && patch >= 5)));
}

// The stored flag values of the union of several (required, forbidden)
// selections, as a statement's list; empty when none is stored.
QString fileRowFlagUnion(const QVector<QPair<CDBFileFlag::Flags, CDBFileFlag::Flags>>& selections)
{
    QSet<unsigned int> values;
    const CDBFileFlag flags;
    for (const auto& selection : selections)
        values.unite(flags.getFlagFilterInts(selection.first, selection.second, true));
    QList<unsigned int> sorted = values.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList texts;
    texts.reserve(sorted.size());
    for (unsigned int value : sorted)
        texts.append(QString::number(value));
    return texts.join(QLatin1Char(','));
}

// The ID the item cache takes for a file's recent version; 0 when the file
// names none and only the newest version in the database would do.
unsigned int fileRowRecentVersionID(const CDBFile& file)
{
    return file.getCurrentVersionIDInFS() != 0 ? file.getCurrentVersionIDInFS() : file.getCurrentVersionID();
}

} // namespace

// What every row of one Space shares, read once per fetch rather than once
// per file.
struct CFileModelDataFetcher::CRowSpace
{
    QSharedPointer<CSpace> space;
    bool zoda3 = false;
    bool server375 = false;
    bool readConfirmation = false;
    int readConfirmationMode = 0;
    bool dataRetention = false;
    unsigned int dataRetentionPeriod = 0;
    bool deleteGuard = false;
    int spaceType = CSpaceListModel::ActiveSpace;
    QString name;
    int phase = 0;
    bool phaseActive = false;
    bool rootMissing = false;
    bool isVirtual = false;
    CPath virtualRoot;
    bool rightFileChange = false;
    bool rightFileDeleteFinally = false;
    bool canPublish = false;
    bool canEditInbox = false;
    bool canDownloadBlob = false;
    // The entries with a kept unsent change, read once per fetch.
    refusedOwnVersions::CUnsentEntries unsent;

    // A Space that is gone leaves the neutral values.
    static CRowSpace make(unsigned int spaceID)
    {
        CRowSpace c;
        c.space = fileRowSpace(spaceID);
        if (!c.space)
            return c;
        const CSpace& space = *c.space;
        c.zoda3 = space.isZODa3Compatible();
        c.server375 = isFileRowServer375orLater(space.getServerVersion());
        c.readConfirmation = space.isReadConfirmationEnabled();
        c.readConfirmationMode = int(space.getReadConfirmationMode());
        c.dataRetention = space.isDataRetentionEnabled();
        c.dataRetentionPeriod = space.getDataRetentionPeriod();
        c.deleteGuard = space.isDataRetentionDeleteGuardEnabled();
        const CSpace::Phase phase = space.getPhase();
        if (isFileRowArchivedPhase(phase))
            c.spaceType = CSpaceListModel::ArchivedSpace;
        else
            c.spaceType = space.getTransferEnabled(true) ? CSpaceListModel::ActiveSpace
                                                         : CSpaceListModel::InactiveSpace;
        c.name = space.getSpaceName();
        c.phase = int(phase);
        c.phaseActive = phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
        c.rootMissing = space.hasSpaceError(CSpace::E_ROOT_MISSING);
        c.isVirtual = space.isVirtualSpace();
        c.virtualRoot = space.getVirtualSpaceRoot();

        const CSpaceActionValidator validator(spaceID);
        c.rightFileChange = validator.rightFileChange();
        c.rightFileDeleteFinally = validator.rightFileDeleteFinally();
        c.canPublish = CIsAllowed::publish(validator);
        c.canEditInbox = CIsAllowed::setInbox(validator);
        c.canDownloadBlob = CIsAllowed::downloadBlob(validator);
        c.unsent.load(spaceID);
        return c;
    }
};

CFileModelDataFetcher::CFileModelDataFetcher(QObject* parent) : CModelDataFetcher(Stack, parent) {}

CFileModelDataFetcher::~CFileModelDataFetcher() = default;

CFileModelDataFetcher::Clock CFileModelDataFetcher::setClock(Clock clock)
{
    const Clock previous = s_fileRowClock;
    s_fileRowClock = clock ? clock : &fileRowSystemNow;
    return previous;
}

QDateTime CFileModelDataFetcher::now()
{
    return s_fileRowClock();
}

// ---- Fetch ----------------------------------------------------------------------------------------

CFetchResult CFileModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    CFetchResult result(fetchRequest);
    if (!fetchRequest.isValid())
        klPrintAssert("fetchRequest.isValid()", __FILE__, __LINE__);

    const QVariant keyVariant = fetchRequest.key();
    if (!keyVariant.isValid() || keyVariant.userType() != qMetaTypeId<CSpaceModelKey>()) {
        klPrintAssert("key.isValid() && key.canConvert<CSpaceModelKey>()", __FILE__, __LINE__);
        return CFetchResult();
    }
    const CSpaceModelKey key = keyVariant.value<CSpaceModelKey>();
    const CSpacePathKey& pathKey = key.pathKey();
    const bool namesFolder = pathKey.isValid();
    const bool searches = !key.text().isEmpty() || key.filterNumber() != 0;
    if (!namesFolder && !searches)
        return result;
    if (!isRunnable())
        return CFetchResult();

    // A folder's rows name the same few members over and over.
    QHash<quint64, QString> names;
    m_Names = &names;
    const auto forgetNames = qScopeGuard([this] { m_Names = nullptr; });

    CGuiItemCache* items = fileRowItems();
    QList<unsigned int> spaceIDs;
    QList<CDBFile> files;
    const bool full = fetchRequest.fetchType() == CFetchInfo::FullFetch;
    QList<QVariant> requestedIDs;

    // The Spaces a search covers: the key's own, or those its filters pick.
    auto searchSpaces = [&]() {
        if (namesFolder)
            return QList<unsigned int>{pathKey.getSpaceID()};
        return getSpaceIDsBySpaceFilters(key.spaceFilters());
    };

    if (full) {
        if (!searches) {
            spaceIDs.append(pathKey.getSpaceID());
            bool ok = true;
            files = items->getDirContent(pathKey, &ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return CFetchResult();
            }
        } else {
            spaceIDs = searchSpaces();
            if (spaceIDs.isEmpty())
                return result;
            files = getSearchResult(key, spaceIDs);
            if (files.isEmpty())
                return result;
        }
    } else {
        requestedIDs = fetchRequest.partialFetchIDs();
        QList<unsigned int> ids;
        ids.reserve(requestedIDs.size());
        for (const QVariant& id : requestedIDs) {
            bool ok = false;
            const unsigned int number = id.toUInt(&ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return CFetchResult();
            }
            ids.append(number);
        }
        if (!isRunnable())
            return CFetchResult();
        if (!searches) {
            spaceIDs.append(pathKey.getSpaceID());
            bool ok = true;
            files = items->getFilesInPath(ids, pathKey, &ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return CFetchResult();
            }
        } else {
            // A changed file must still match the search to keep its row: the
            // same search answers, narrowed to the IDs asked for, so that a
            // file renamed away from the text, moved out of the folder or
            // losing the filter's property comes back empty.
            spaceIDs = searchSpaces();
            if (!spaceIDs.isEmpty()) {
                const QSet<unsigned int> wanted(ids.cbegin(), ids.cend());
                const QList<CDBFile> hits = getSearchResult(key, spaceIDs);
                for (const CDBFile& file : hits) {
                    if (wanted.contains(file.getID()))
                        files.append(file);
                }
            }
        }
    }
    if (!isRunnable())
        return CFetchResult();

    QHash<unsigned int, CModelData> folderRows;
    QHash<unsigned int, CModelData> fileRows;
    QList<unsigned int> folderOrder;
    QList<unsigned int> fileOrder;
    // Wanted version ID to the file whose row waits for it.
    QHash<unsigned int, unsigned int> pendingVersions;
    QList<QList<unsigned int>> batches;
    QHash<unsigned int, CRowSpace> spaces;
    // A kept version of this device's own that the log refused: the row says
    // it is not sent.
    const auto markUnsentVersion = [&spaces](CModelData& row, const CDBVersion& version) {
        const auto space = spaces.constFind(version.getSpaceID());
        if (space != spaces.constEnd() && space->unsent.isUnsentVersion(version))
            row.insert(CFileListModel::Unsent, refusedOwnVersions::unsentWords());
    };
    if (!files.isEmpty()) {
        folderRows.reserve(int(files.size() * 0.2));
        fileRows.reserve(int(files.size() * 0.8));
        QList<unsigned int> pending;
        pending.reserve(kFileRowVersionBatch);
        const QHash<unsigned int, unsigned int> versionCounts = getVersionCounts(spaceIDs);

        for (const CDBFile& file : files) {
            if (!isRunnable())
                return CFetchResult();
            auto found = spaces.find(file.getSpaceID());
            if (found == spaces.end())
                found = spaces.insert(file.getSpaceID(), CRowSpace::make(file.getSpaceID()));
            // Nothing of a Space that is gone can be shown or acted on; a
            // partial fetch answers its rows empty below.
            if (!found->space)
                continue;
            CModelData row;
            fillFileRow(row, file, versionCounts, *found);
            if (file.isDirectory()) {
                folderRows.insert(file.getID(), row);
                folderOrder.append(file.getID());
                continue;
            }
            const CDBVersion version = items->getRecentVersion(file, file.getCurrentVersionID() == 0);
            if (version != CDBVersion::emptyRecord()) {
                updateRecentVersionInfo(row, version);
                markUnsentVersion(row, version);
            } else {
                // Load the very version the cache would have answered with,
                // so that a row reads the same whether it was cached or not.
                const unsigned int versionID = fileRowRecentVersionID(file);
                if (versionID != 0 && !pendingVersions.contains(versionID)) {
                    pendingVersions.insert(versionID, file.getID());
                    pending.append(versionID);
                    if (pending.size() >= kFileRowVersionBatch) {
                        batches.append(pending);
                        pending.clear();
                        pending.reserve(kFileRowVersionBatch);
                    }
                }
            }
            fileRows.insert(file.getID(), row);
            fileOrder.append(file.getID());
        }
        if (!pending.isEmpty())
            batches.append(pending);
    }

    for (const QList<unsigned int>& batch : qAsConst(batches)) {
        const QList<CDBVersion> versions = items->getVersionsByIdList(batch);
        for (const CDBVersion& version : versions) {
            if (!isRunnable())
                return CFetchResult();
            const unsigned int fileID = pendingVersions.value(version.getID(), 0);
            if (fileID == 0 || version.getFileID() != fileID)
                continue;
            auto row = fileRows.find(fileID);
            if (row != fileRows.end()) {
                updateRecentVersionInfo(*row, version);
                markUnsentVersion(*row, version);
            }
        }
    }

    if (full) {
        CModelDataList rows;
        rows.reserve(folderRows.size() + fileRows.size());
        for (unsigned int id : qAsConst(folderOrder))
            rows.append(folderRows.value(id));
        for (unsigned int id : qAsConst(fileOrder))
            rows.append(fileRows.value(id));
        result.setFullFetchResult(rows);
        return result;
    }

    QMap<QVariant, CModelData> rows;
    for (unsigned int id : qAsConst(folderOrder))
        rows.insert(QVariant(id), folderRows.value(id));
    for (unsigned int id : qAsConst(fileOrder))
        rows.insert(QVariant(id), fileRows.value(id));
    for (const QVariant& id : qAsConst(requestedIDs)) {
        const QVariant asKey(id.toUInt());
        if (!rows.contains(asKey))
            rows.insert(asKey, CModelData());
    }
    result.setPartialFetchResult(rows);
    return result;
}

QString CFileModelDataFetcher::memberName(unsigned int spaceID, unsigned int deviceID) const
{
    if (!m_Names)
        return fileRowMemberName(spaceID, deviceID);
    const quint64 key = (quint64(spaceID) << 32) | deviceID;
    auto found = m_Names->constFind(key);
    if (found != m_Names->constEnd())
        return *found;
    const QString name = fileRowMemberName(spaceID, deviceID);
    m_Names->insert(key, name);
    return name;
}

// ---- Searches and Spaces --------------------------------------------------------------------------

QList<CDBFile> CFileModelDataFetcher::getSearchResult(const CSpaceModelKey& key,
                                                      const QList<unsigned int>& spaceIDs) const
{
    CGuiItemCache* items = fileRowItems();
    const CSpacePathKey& pathKey = key.pathKey();
    const bool oneFolder = pathKey.isValid();
    const bool trash = pathKey.isTrashed();
    const QString text = key.text();
    const QString wholeSpace = QStringLiteral("/");
    const CDBFileFlag flags;
    const QString defaultFilter = trash ? flags.getFlagFilter(CDBFileFlag::Trashed | CDBFileFlag::Visible,
                                                              CDBFileFlag::None, true)
                                        : flags.getFlagFilter(CDBFileFlag::Visible, CDBFileFlag::Trashed, true);

    auto listAll = [&](const QString& flagFilter, CDBFile::FilterCondition condition) {
        return oneFolder ? items->listAllEntries(pathKey, text, flagFilter, condition, true, false)
                         : items->listAllEntries(spaceIDs, wholeSpace, text, flagFilter, condition, true, false);
    };

    switch (key.filterNumber()) {
    case CSpaceFileListModel::ConflictedFilesFilter: {
        using Selection = QPair<CDBFileFlag::Flags, CDBFileFlag::Flags>;
        QVector<Selection> selections;
        if (trash) {
            selections.append(Selection(CDBFileFlag::Visible | CDBFileFlag::Trashed | CDBFileFlag::VersionConflict,
                                        CDBFileFlag::None));
        } else {
            for (CDBFileFlag::Flag conflict :
                 {CDBFileFlag::InvalidPathName, CDBFileFlag::VersionConflict, CDBFileFlag::NameConflict})
                selections.append(Selection(CDBFileFlag::Visible | conflict, CDBFileFlag::Trashed));
        }
        QString conflictFilter = fileRowFlagUnion(selections);
        if (conflictFilter.isEmpty())
            conflictFilter = defaultFilter;
        return listAll(conflictFilter, CDBFile::FC_None);
    }
    case CSpaceFileListModel::MissingFilesFilter:
        return oneFolder ? items->listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(pathKey, text, true, false)
                         : items->listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(spaceIDs, wholeSpace, text,
                                                                                          true, false);
    case CSpaceFileListModel::UnconfirmedOrDelayedUploadFilesFilter:
        return oneFolder ? items->listFilesWithUnconfirmedVersionsOrDelayedUploads(pathKey, text, defaultFilter, true,
                                                                                   false)
                         : items->listFilesWithUnconfirmedVersionsOrDelayedUploads(spaceIDs, wholeSpace, text,
                                                                                   defaultFilter, true, false);
    case CSpaceFileListModel::PublishedFilesFilter:
        return listAll(defaultFilter, CDBFile::FC_Published);
    case CSpaceFileListModel::CommentedFilesFilter:
        return listAll(defaultFilter, CDBFile::FC_WithComment);
    case CSpaceFileListModel::LockedFilesFilter: {
        const QString lockFilter = trash ? flags.getFlagFilter(CDBFileFlag::Trashed, CDBFileFlag::Directory, true)
                                         : flags.getFlagFilter(CDBFileFlag::None,
                                                               CDBFileFlag::Directory | CDBFileFlag::Trashed, true);
        QList<QByteArray> globalIDs;
        for (unsigned int spaceID : spaceIDs) {
            const QSharedPointer<CSpace> space = fileRowSpace(spaceID);
            if (space.isNull()) {
                klPrintAssert("!space.isNull()", __FILE__, __LINE__);
                return QList<CDBFile>();
            }
            globalIDs.append(space->getLockedFileGlobalIDs());
        }
        if (globalIDs.isEmpty())
            return QList<CDBFile>();
        return oneFolder ? items->listSoftLockedFiles(pathKey, text, lockFilter, globalIDs, true, false)
                         : items->listSoftLockedFiles(wholeSpace, text, lockFilter, globalIDs, true, false);
    }
    default:
        return listAll(defaultFilter, CDBFile::FC_None);
    }
}

QList<unsigned int>
CFileModelDataFetcher::getSpaceIDsBySpaceFilters(const CSpaceListModel::SpaceFilters& spaceFilters) const
{
    QList<unsigned int> ids;
    if (!CKernel::isSpaceManagerInitialized())
        return ids;
    const bool wantActive = spaceFilters.testFlag(CSpaceListModel::ActiveSpaces);
    const bool wantInactive = spaceFilters.testFlag(CSpaceListModel::InactiveSpaces);
    if (!wantActive && !wantInactive)
        return ids;
    CSpaceIterator spaces = CKernel::sSpaceManager()->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (!space || isFileRowArchivedPhase(space->getPhase()))
            continue;
        const bool active = space->getTransferEnabled(true);
        if ((wantActive && active) || (wantInactive && !active))
            ids.append(space->getSpaceID());
    }
    return ids;
}

QHash<unsigned int, unsigned int> CFileModelDataFetcher::getVersionCounts(const QList<unsigned int>& spaceIDs) const
{
    QHash<unsigned int, unsigned int> counts;
    CDBQuery query = CDBAPI().getVersionCountForAllFiles(spaceIDs);
    if (!query.isActive())
        return counts;
    while (query.next()) {
        counts.insert(query.valueAsUInt(QStringLiteral("FileID"), nullptr, true),
                      query.valueAsUInt(QStringLiteral("VersionCount"), nullptr, true));
    }
    return counts;
}

// ---- Row contents ---------------------------------------------------------------------------------

QVariant CFileModelDataFetcher::getFileIcon(const CDBFile& file) const
{
    if (file.isDirectory())
        return QStringLiteral("ic_folder");
    return CStringHelper::fileNameToAssetName(file.getName(), QStringLiteral("icon_file_type_"));
}

void CFileModelDataFetcher::updateFileInfo(CModelData& row, const CDBFile& file,
                                           const QHash<unsigned int, unsigned int>& versionCounts) const
{
    fillFileRow(row, file, versionCounts, CRowSpace::make(file.getSpaceID()));
}

void CFileModelDataFetcher::fillFileRow(CModelData& row, const CDBFile& file,
                                        const QHash<unsigned int, unsigned int>& versionCounts,
                                        const CRowSpace& c) const
{
    using R = CFileListModel;
    if (!file.isValid(true))
        klPrintAssert("file.isValid()", __FILE__, __LINE__);

    const unsigned int spaceID = file.getSpaceID();
    const bool folder = file.isDirectory();
    const bool trashed = file.isTrashed();
    const CDBFileFlag::Flags flags = file.getFlags();
    const QDateTime createTime = file.getCreateTime();
    const QString createDisplayTime = fileRowGuiTime(createTime);
    const QString creatorName = memberName(spaceID, file.getCreatorID());
    CPath fsPath = c.virtualRoot;
    fsPath.append(CPath(file.getPath()));
    fsPath.append(CPath(file.getName()));
    const QString fsPathText = fsPath.absolutePathAndName(false, false);
    const bool active = c.phaseActive;

    row.insert(R::FileID, file.getID());
    row.insert(R::GlobalID, file.getGlobalID());
    row.insert(R::SpaceID, spaceID);
    row.insert(R::SpaceSupportsZODa3, c.zoda3);
    row.insert(R::SpaceIsServer375orLater, c.server375);
    row.insert(R::SpaceIsReadConfirmationEnabled, c.readConfirmation);
    row.insert(R::SpaceReadConfirmationMode, c.readConfirmationMode);
    row.insert(R::SpaceDataRetentionEnabled, c.dataRetention);
    row.insert(R::SpaceDataRetentionPeriod, c.dataRetentionPeriod);
    row.insert(R::SpaceType, c.spaceType);
    row.insert(R::SpaceName, c.name);
    row.insert(R::CreatorID, file.getCreatorID());
    row.insert(R::CreatorDisplayName, creatorName);
    row.insert(R::CreateTime, createTime);
    row.insert(R::CreateDisplayTime, createDisplayTime);
    row.insert(R::FileSystemPathAndName, fsPathText);
    row.insert(R::FilePath, CPath(file.getPath()).absolutePathAndName(false, true));
    row.insert(R::FileName, file.getName());
    row.insert(R::Directory, folder);
    // The current user's own bits say nothing about the file for others.
    row.insert(R::Permissions, QVariant::fromValue(QFileDevice::Permissions(int(file.getPermissions()) & 0x7077)));
    row.insert(R::Attributes, QVariant::fromValue(file.getAttributes()));
    row.insert(R::AttributesInt, static_cast<unsigned int>(file.getAttributes()));
    row.insert(R::HasSizeInfo, false);
    row.insert(R::Files, 0);
    row.insert(R::FolderSize, 0);
    row.insert(R::OfflineAvailable, flags.testFlag(CDBFileFlag::OfflineAvailable));
    row.insert(R::CurrentVersionID, file.getCurrentVersionID());
    row.insert(R::CurrentVersionIDInFS, file.getCurrentVersionIDInFS());
    if (folder)
        row.insert(R::VersionCount, 0);
    else
        row.insert(R::VersionCount, versionCounts.value(file.getID(), 0u));
    CGuiVersionStatusCache* status = fileRowStatus();
    row.insert(R::Commented, status->hasCommentedVersion(spaceID, file.getID()));
    row.insert(R::Published, status->hasPublishedVersion(spaceID, file.getID()));
    row.insert(R::PublishedVersionCount, status->getPublishedVersionCount(spaceID, file.getID()));
    row.insert(R::HasVersionConflict, flags.testFlag(CDBFileFlag::VersionConflict));
    row.insert(R::HasNameConflict, flags.testFlag(CDBFileFlag::NameConflict));
    row.insert(R::IsVirtual, flags.testFlag(CDBFileFlag::Virtual));
    row.insert(R::HasInvalidPathName, flags.testFlag(CDBFileFlag::InvalidPathName));
    row.insert(R::Type, folder ? kFileRowTypeFolder : kFileRowTypeFile);
    row.insert(R::IconUrl, getFileIcon(file));
    if (!folder && file.getCurrentVersionIDInFS() != 0)
        row.insert(R::Thumb, QUrl::fromLocalFile(fsPathText));
    else
        row.insert(R::Thumb, QVariant());
    row.insert(R::SpacePhase, c.phase);
    row.insert(R::SpacePhaseActive, active);
    row.insert(R::SpaceRootMissing, c.rootMissing);
    row.insert(R::SpaceIsVirtual, c.isVirtual);

    CDBInbox inbox = CDBInbox::emptyRecord();
    if (folder)
        inbox = fileRowItems()->getInbox(CSpacePathKey(spaceID, CPath(file.getPath()), CPath(file.getName()), trashed),
                                         true);
    const bool hasInbox = folder && inbox != CDBInbox::emptyRecord();
    row.insert(R::IsInbox, hasInbox);
    if (hasInbox) {
        const unsigned int noLimit = 0xFFFFFFFFu;
        row.insert(R::InboxID, inbox.getID());
        row.insert(R::InboxURL, inbox.getUrl());
        row.insert(R::InboxDescription, inbox.getDescription());
        row.insert(R::InboxMaxFileCount, inbox.getMaxFileCount() == noLimit ? 0u : inbox.getMaxFileCount());
        row.insert(R::InboxMaxFileCountInterval, int(inbox.getMaxFileCountInterval()));
        double size = 0.0;
        CStringHelper::ByteUnit unit = CStringHelper::Megabytes;
        if (inbox.getMaxFileSize() != -1)
            CStringHelper::convertBytes(inbox.getMaxFileSize(), size, unit);
        row.insert(R::InboxMaxFileSize, size);
        row.insert(R::InboxMaxFileSizeUnit, int(unit));
        row.insert(R::InboxExpiryTime, inbox.getExpiryTime());
        row.insert(R::InboxPasswordSet, !inbox.getPasswordHash().isEmpty());
    } else {
        row.insert(R::InboxID, 0);
        row.insert(R::InboxURL, QUrl());
        row.insert(R::InboxDescription, QString());
        row.insert(R::InboxMaxFileCount, 0);
        row.insert(R::InboxMaxFileCountInterval, 0);
        row.insert(R::InboxMaxFileSize, 0.0);
        row.insert(R::InboxMaxFileSizeUnit, int(CStringHelper::Megabytes));
        row.insert(R::InboxExpiryTime, QDateTime());
        row.insert(R::InboxPasswordSet, false);
    }

    row.insert(R::Uploading, false);
    row.insert(R::IsTrashed, trashed);
    CSoftLock lock;
    bool locked = false;
    if (!folder && c.space) {
        lock = c.space->getFileLock(file.getGlobalID());
        locked = !lock.isEmpty() && lock.fileGlobalId() == file.getGlobalID();
    }
    row.insert(R::IsLocked, locked);
    row.insert(R::IsDelayed, false);
    row.insert(R::QmlPreview, !folder && CKernel::sSettings()->isQtSupportedImageFormat(file.getName()));
    row.insert(R::WebPreview, false);

    QString documentDate;
    if (!folder && c.dataRetention) {
        const QString year = QString::number(file.getDocumentYear());
        if (c.dataRetentionPeriod <= 11)
            documentDate = tr("%1 %2").arg(
                CFormatsLocale::locale().monthName(int(file.getDocumentMonth()), QLocale::LongFormat), year);
        else
            documentDate = year;
    }
    row.insert(R::DocumentDate, documentDate);
    row.insert(R::HasDeleteBlocker, !folder && c.dataRetention && flags.testFlag(CDBFileFlag::DeleteBlocker));

    row.insert(R::RecentVersionID, 0);
    row.insert(R::RecentVersionCreatorID, 0);
    row.insert(R::RecentVersionCreatorDisplayName, QString());
    row.insert(R::RecentVersionCreateTime, QDateTime());
    row.insert(R::RecentVersionCreateDisplayTime, QString());
    row.insert(R::RecentVersionSize, 0);
    row.insert(R::RecentVersionDisplaySize, QString());
    row.insert(R::RecentVersionSizeIsNotNull, false);
    row.insert(R::RecentVersionNumber, 0);
    row.insert(R::RecentVersionCommented, false);
    row.insert(R::RecentVersionPublished, false);
    row.insert(R::RecentVersionPublishURL, QUrl());
    row.insert(R::RecentVersionPublishExpiryTime, QDateTime());
    row.insert(R::RecentVersionPublishPasswordSet, false);
    row.insert(R::RecentVersionOfflineAvailable, false);
    row.insert(R::RecentVersionArchived, false);
    row.insert(R::RecentVersionOfflineArchived, false);
    row.insert(R::RecentVersionGlobalID, QByteArray());
    row.insert(R::RecentVersionResourceID, QByteArray());
    row.insert(R::RecentVersionProgress, QVariant());
    row.insert(R::RecentVersionHasBeenOpened, false);

    const bool change = active && c.rightFileChange;
    row.insert(R::CanEdit, change);
    row.insert(R::CanPublishVersion, c.canPublish && !flags.testFlag(CDBFileFlag::InvalidPathName));
    row.insert(R::CanRestoreFromTrash, trashed && change);
    bool deleteFinally = trashed && c.rightFileDeleteFinally && active;
    if (deleteFinally && c.deleteGuard)
        deleteFinally = c.space->hasExceededDataRetentionPeriod(file);
    row.insert(R::CanDeleteFinally, deleteFinally);
    row.insert(R::CanEditInbox, c.canEditInbox);
    row.insert(R::CanChangeDocumentDate, c.dataRetention && change);
    row.insert(R::CanChangeDeleteBlocker, c.dataRetention && change);
    row.insert(R::CanDownloadBlob, c.canDownloadBlob);
    row.insert(R::SortTime, createTime);
    row.insert(R::Unsent, c.unsent.isUnsent(file, nullptr) ? refusedOwnVersions::unsentWords() : QString());

    // Every text is filled in one pass: a name holding "%2" stays as it is.
    QString subTitle;
    if (trashed) {
        subTitle = tr("%1 - %2").arg(fileRowGuiTime(file.getTrashTime()),
                                     memberName(spaceID, file.getTrasherID()));
    } else if (folder) {
        if (CKernel::sSettings()->getSettingAsBool(CSetting::DisplayFolderDate))
            subTitle = tr("%1 - %2").arg(createDisplayTime, creatorName);
        else
            subTitle = creatorName;
    } else if (locked) {
        const QString who = lock.displayName().isEmpty() ? lock.userName() : lock.displayName();
        subTitle = tr("Locked by %1 - %2").arg(who, fileRowGuiTime(lock.timeStamp()));
    }
    row.insert(R::SubTitle, subTitle);
}

void CFileModelDataFetcher::updateRecentVersionInfo(CModelData& row, const CDBVersion& version) const
{
    using R = CFileListModel;
    if (!version.isValid(true))
        klPrintAssert("version.isValid()", __FILE__, __LINE__);

    const unsigned int spaceID = version.getSpaceID();
    const unsigned int fileID = version.getFileID();
    const unsigned int versionID = version.getID();
    const CDBVersionFlag::Flags flags = version.getFlags();
    const QDateTime createTime = version.getCreateTime();
    const QString creatorName = memberName(spaceID, version.getCreatorID());
    const QString sizeText = fileRowSizeText(version.getSize());
    CGuiVersionStatusCache* status = fileRowStatus();

    row.insert(R::RecentVersionID, versionID);
    row.insert(R::RecentVersionCreatorID, version.getCreatorID());
    row.insert(R::RecentVersionCreatorDisplayName, creatorName);
    row.insert(R::RecentVersionCreateTime, createTime);
    row.insert(R::RecentVersionCreateDisplayTime, fileRowGuiTime(createTime));
    row.insert(R::RecentVersionSize, qlonglong(version.getSize()));
    row.insert(R::RecentVersionDisplaySize, sizeText);
    row.insert(R::RecentVersionSizeIsNotNull, version.getSize() != 0);
    row.insert(R::RecentVersionNumber, version.getVersionNo());
    row.insert(R::RecentVersionCommented, status->isVersionCommented(spaceID, fileID, versionID));
    const bool published = status->isVersionPublished(spaceID, fileID, versionID);
    row.insert(R::RecentVersionPublished, published);
    row.insert(R::RecentVersionPublishURL, QUrl());
    const long long expiryDays = CKernel::sSettings()->getSettingAsInt(CSetting::DefaultPublishExpiryDays);
    row.insert(R::RecentVersionPublishExpiryTime, expiryDays > 0 ? now().addDays(expiryDays) : QDateTime());
    row.insert(R::RecentVersionPublishPasswordSet, false);

    if (published) {
        const QSharedPointer<CSpace> space = fileRowSpace(spaceID);
        if (space.isNull()) {
            klPrintAssert("!space.isNull()", __FILE__, __LINE__);
            return;
        }
        const CDBPublishedVersion publication = status->getPublishedVersionInfo(spaceID, fileID, versionID);
        row.insert(R::RecentVersionPublishExpiryTime, publication.getExpiryTime());
        row.insert(R::RecentVersionPublishPasswordSet,
                   publication.getPublishFlags().testFlag(CPublish::P_PasswordProtected));
        row.insert(R::RecentVersionPublishURL, CPublicationLink::build(*space, version.getGlobalID(), publication));
    }

    row.insert(R::RecentVersionOfflineAvailable, flags.testFlag(CDBVersionFlag::VersionOfflineAvailable));
    row.insert(R::RecentVersionArchived, flags.testFlag(CDBVersionFlag::Archived));
    row.insert(R::RecentVersionOfflineArchived, flags.testFlag(CDBVersionFlag::OfflineArchived));
    row.insert(R::RecentVersionGlobalID, version.getGlobalID());
    row.insert(R::RecentVersionResourceID, version.getResourceID());
    row.insert(R::RecentVersionHasBeenOpened, version.getOpenTimeDouble() != 0);
    row.insert(R::SortTime, createTime);

    int transferStatus = 0;
    float progress = 0;
    if (CTransferManager::exists() && !version.getResourceID().isEmpty()) {
        CTransferManager* transfers = CTransferManager::instance();
        transferStatus = transfers->getTransferStatus(spaceID, version.getResourceID());
        if (transferStatus != 0)
            progress = transfers->accumulateProgress(spaceID, version.getResourceID());
    }
    row.insert(R::RecentVersionProgress, transferStatus != 0 ? QVariant(progress) : QVariant());
    row.insert(R::Uploading, transferStatus == 1 || transferStatus == 2);
    row.insert(R::IsDelayed, version.getResourceID().isEmpty());

    if (row.value(R::SubTitle).toString().isEmpty()) {
        const unsigned int current = row.value(R::CurrentVersionID).toUInt();
        const unsigned int inFS = row.value(R::CurrentVersionIDInFS).toUInt();
        if (version.getVersionNo() != 0 && current != 0 && inFS != 0 && current != inFS)
            row.insert(R::SubTitle, tr("Newer file version available"));
        else
            row.insert(R::SubTitle, tr("%1 - %2 - %3")
                                        .arg(sizeText, fileRowGuiTime(createTime),
                                             row.value(R::RecentVersionCreatorDisplayName).toString()));
    }

    const QVariant thumb = row.value(R::Thumb);
    const bool noThumb = !thumb.isValid() || thumb.toUrl().isEmpty();
    if (noThumb && flags.testFlag(CDBVersionFlag::OfflineArchived)) {
        const CPath offline = CKernel::sOfflineArchiveManager()->getOfflineArchiveFile(
            spaceID, version.getGlobalID(), row.value(R::FileName).toString(), false);
        if (!offline.isEmpty())
            row.insert(R::Thumb, QUrl::fromLocalFile(offline.absolutePathAndName(false, false)));
    }
}
