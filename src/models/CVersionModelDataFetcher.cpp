#include "models/CVersionModelDataFetcher.h"

#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBVersion.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CSetting.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CStringHelper.h"
#include "models/CPublicationLink.h"
#include "models/CVersionListModel.h"
#include "transfer/CTransferManager.h"

#include <QUrl>

namespace {

QDateTime versionRowSystemNow()
{
    return QDateTime::currentDateTimeUtc();
}

CVersionModelDataFetcher::Clock s_versionRowClock = &versionRowSystemNow;

QString versionRowGuiTime(const QDateTime& time)
{
    return CDateTimeHelper::dateTimeToGuiString(time.toLocalTime());
}

bool isVersionRowServer375orLater(const std::array<int, 3>& version)
{
    const int major = version[0];
    const int minor = version[1];
    const int patch = version[2];
    return major > 3 || (major == 3 && (minor > 7 || (minor == 7 && patch >= 5)));
}

// The number a version without one shows until the server gives it one.
constexpr quint32 kVersionRowUnnumbered = 0xFFFFFFFFu;

} // namespace

CVersionModelDataFetcher::CVersionModelDataFetcher(QObject* parent) : CModelDataFetcher(Stack, parent) {}

CVersionModelDataFetcher::~CVersionModelDataFetcher() = default;

CVersionModelDataFetcher::Clock CVersionModelDataFetcher::setClock(Clock clock)
{
    const Clock previous = s_versionRowClock;
    s_versionRowClock = clock ? clock : &versionRowSystemNow;
    return previous;
}

QDateTime CVersionModelDataFetcher::now()
{
    return s_versionRowClock();
}

CFetchResult CVersionModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    CFetchInfo info(fetchRequest);
    if (fetchRequest.fetchType() != CFetchInfo::FullFetch) {
        klPrintAssert("fetchRequest.fetchType() == CFetchInfo::FullFetch", __FILE__, __LINE__);
        info.setFetchType(CFetchInfo::FullFetch);
    }
    CFetchResult result(info);

    bool ok = false;
    const unsigned int fileID = fetchRequest.key().toUInt(&ok);
    if (!ok || fileID == 0) {
        klPrintAssert("(ok && fileID)", __FILE__, __LINE__);
        return CFetchResult();
    }
    if (!isRunnable())
        return CFetchResult();

    CGuiItemCache* items = CGuiItemCache::instance();
    const CDBFile file = items->getFile(fileID, true);
    if (file == CDBFile::emptyRecord() || !file.isValid())
        return CFetchResult();

    const QSharedPointer<CSpace> space =
        CKernel::isSpaceManagerInitialized()
            ? CKernel::sSpaceManager()->debug_getSpace(file.getSpaceID(), CSpace::LK_None, __FILE__, __LINE__)
            : QSharedPointer<CSpace>();
    if (space.isNull()) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__);
        return CFetchResult();
    }
    const CSpaceActionValidator spaceValidator(file.getSpaceID());

    bool read = false;
    const QList<CDBVersion> versions = items->getVersions(fileID, CDBVersionFlag::VF_All, &read);
    // A read that failed says nothing about the versions: the rows shown stay
    // rather than a file seeming to have none.
    if (!read)
        return CFetchResult();

    const QMap<unsigned int, unsigned int> numbers = CDBVersion::getVersionNumbers(versions);
    CModelDataList rows;
    rows.reserve(versions.size());
    for (const CDBVersion& version : versions) {
        if (!isRunnable())
            return CFetchResult();
        rows.append(versionToModelData(numbers, space, file, spaceValidator, version));
    }
    result.setFullFetchResult(rows);
    return result;
}

CModelData CVersionModelDataFetcher::versionToModelData(const QMap<unsigned int, unsigned int>& numbers,
                                                        QSharedPointer<CSpace> space, const CDBFile& file,
                                                        const CSpaceActionValidator& spaceValidator,
                                                        const CDBVersion& version) const
{
    using R = CVersionListModel;
    const CVersionActionValidator versionValidator(file.getID(), QList<quint32>{version.getID()});

    const unsigned int versionID = version.getID();
    const unsigned int spaceID = version.getSpaceID();
    const unsigned int fileID = version.getFileID();
    const CDBVersionFlag::Flags flags = version.getFlags();
    CUserManager* users = CUserManager::instance();
    CGuiVersionStatusCache* status = CGuiVersionStatusCache::instance();

    CModelData row;
    row.insert(R::VersionID, versionID);
    row.insert(R::FileID, fileID);
    row.insert(R::SpaceID, spaceID);
    row.insert(R::SpaceIsServer375orLater, isVersionRowServer375orLater(space->getServerVersion()));
    row.insert(R::SpaceIsReadConfirmationEnabled, space->isReadConfirmationEnabled());
    row.insert(R::SpaceDataRetentionEnabled, space->isDataRetentionEnabled());
    row.insert(R::SpaceReadConfirmationMode, int(space->getReadConfirmationMode()));
    row.insert(R::ParentVersionID, version.getParentVersionID());
    row.insert(R::CreatorID, version.getCreatorID());
    row.insert(R::CreatorDisplayName, users->getFullNameByDeviceID(spaceID, version.getCreatorID()));
    row.insert(R::DeleterID, version.getDeleterID());
    row.insert(R::DeleterDisplayName, users->getFullNameByDeviceID(spaceID, version.getDeleterID()));
    const QDateTime createTime = version.getCreateTime();
    row.insert(R::CreateTime, createTime);
    row.insert(R::CreateDisplayTime, versionRowGuiTime(createTime));
    const QDateTime deleteTime = version.getDeleteTime();
    row.insert(R::DeleteTime, deleteTime);
    row.insert(R::DeleteDisplayTime, versionRowGuiTime(deleteTime));
    row.insert(R::Size, qlonglong(version.getSize()));
    row.insert(R::DisplaySize, CStringHelper::bytesToTextRepresentation(version.getSize(), 0, 'f', 1,
                                                                        QLatin1Char(' ')));
    row.insert(R::sizeIsNotNull, version.getSize() != 0);
    const unsigned int number = version.getVersionNo();
    row.insert(R::VersionNumber, number);
    row.insert(R::VersionSortRole,
               QVariant::fromValue(R::SortPair(number == 0 ? kVersionRowUnnumbered : number, versionID)));
    row.insert(R::VersionDisplayNumber, CStringHelper::versionNumberAsText(versionID, number, numbers));
    const unsigned int parentID = version.getParentVersionID();
    const unsigned int parentNumber = numbers.value(parentID, 0);
    row.insert(R::ParentVersionNumber, parentNumber);
    row.insert(R::ParentVersionDisplayNumber, CStringHelper::versionNumberAsText(parentID, parentNumber, numbers));
    row.insert(R::OfflineAvailable, flags.testFlag(CDBVersionFlag::VersionOfflineAvailable));
    row.insert(R::FileOfflineAvailable, file.getFlags().testFlag(CDBFileFlag::OfflineAvailable));
    row.insert(R::Conflicted, flags.testFlag(CDBVersionFlag::Conflicted));
    row.insert(R::Commented, status->isVersionCommented(spaceID, fileID, versionID));
    const bool published = status->isVersionPublished(spaceID, fileID, versionID);
    row.insert(R::Published, published);
    // Filled in one pass from the values just stored: a "%" inside a name
    // stays as it is.
    row.insert(R::SubTitle, tr("%1 - %2 - %3")
                                .arg(row.value(R::DisplaySize).toString(), row.value(R::CreateDisplayTime).toString(),
                                     row.value(R::CreatorDisplayName).toString()));
    row.insert(R::PublishedVersionURL, QUrl());
    const long long expiryDays = CKernel::sSettings()->getSettingAsInt(CSetting::DefaultPublishExpiryDays);
    row.insert(R::PublishExpiryTime, expiryDays > 0 ? now().addDays(expiryDays) : QDateTime());
    row.insert(R::PublishPasswordSet, false);
    row.insert(R::Current, file.getCurrentVersionID() == versionID);
    row.insert(R::CurrentInFS, file.getCurrentVersionIDInFS() == versionID);
    row.insert(R::Archived, flags.testFlag(CDBVersionFlag::Archived));
    row.insert(R::OfflineArchived, flags.testFlag(CDBVersionFlag::OfflineArchived));
    row.insert(R::VersionGlobalID, version.getGlobalID());
    const QByteArray resourceID = version.getResourceID();
    row.insert(R::VersionResourceID, resourceID);
    const bool deleted = flags.testFlag(CDBVersionFlag::Deleted);
    row.insert(R::IsDeleted, deleted);
    bool deletable = versionValidator.actnDeleteVersionAllowed(spaceValidator);
    if (deletable && space->isDataRetentionDeleteGuardEnabled())
        deletable = space->hasExceededDataRetentionPeriod(file);
    row.insert(R::IsDeletable, deletable);
    row.insert(R::CanEdit, spaceValidator.rightFileChange() && spaceValidator.spacePhaseActive());
    row.insert(R::CanDownloadBlob, CIsAllowed::downloadBlob(spaceValidator));

    int transferStatus = 0;
    float progress = 0;
    if (CTransferManager::exists() && !resourceID.isEmpty()) {
        CTransferManager* transfers = CTransferManager::instance();
        transferStatus = transfers->getTransferStatus(spaceID, resourceID);
        if (transferStatus != 0)
            progress = transfers->accumulateProgress(spaceID, resourceID);
    }
    row.insert(R::TransferProgress, transferStatus != 0 ? QVariant(progress) : QVariant());
    row.insert(R::Uploading, transferStatus == 1 || transferStatus == 2);
    row.insert(R::IsDelayed, resourceID.isEmpty());
    row.insert(R::IsNotDeletedNotDelayed, !deleted && !resourceID.isEmpty());
    row.insert(R::HasBeenOpened, version.getOpenTimeDouble() != 0);

    if (status->isVersionPublished(spaceID, fileID, versionID)) {
        const CDBPublishedVersion publication = status->getPublishedVersionInfo(spaceID, fileID, versionID);
        row.insert(R::PublishExpiryTime, publication.getExpiryTime());
        row.insert(R::PublishPasswordSet, publication.getPublishFlags().testFlag(CPublish::P_PasswordProtected));
        row.insert(R::PublishedVersionURL, CPublicationLink::build(*space, version.getGlobalID(), publication));
    }
    return row;
}
