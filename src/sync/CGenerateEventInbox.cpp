// Inbox and publishing actions of the event generator: the settings of an
// upload inbox, the uploads of outside people into it, and the publication
// of file versions under public URLs of the host server.
#include "sync/CGenerateEvent.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CRightMap.h"
#include "cryptography/CHash.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBInbox.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBVersion.h"
#include "fs/CFileInfo.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CGenerateEventPrivate.h"
#include "transfer/CHostTransfer.h"

#include <QCoreApplication>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

using namespace GenerateEventPrivate;

namespace {

// The settings an inbox event carries; each optional is written only when
// given.
struct InboxSettings
{
    const COptional<QDateTime>& expiry;
    const COptional<QString>& password;
    const COptional<QString>& description;
    const COptional<unsigned int>& maxFileCount;
    const COptional<CDateTimeHelper::DateInterval>& interval;
    const COptional<long long>& maxFileSize;
    const COptional<long long>& maxSize;
};

// emptyPasswordHashed: an empty password is stored as the digest of the
// empty text (the inbox then asks for an empty password) rather than as an
// empty hash (no password).
void writeInboxSettings(CSetInboxDataEvent& e, const InboxSettings& s, bool emptyPasswordHashed)
{
    if (s.expiry)
        e.setExpiryTime(*s.expiry);
    if (s.password) {
        if (s.password->isEmpty() && !emptyPasswordHashed)
            e.setPasswordHash(QByteArray());
        else
            e.setPasswordHash(CHashMd5::hash(s.password->toUtf8()));
    }
    if (s.description)
        e.setDesciption(*s.description);
    if (s.maxFileCount)
        e.setMaxFileCount(*s.maxFileCount);
    if (s.interval)
        e.setMaxFileCountInterval(static_cast<unsigned int>(*s.interval));
    if (s.maxFileSize)
        e.setMaxFileSize(*s.maxFileSize);
    if (s.maxSize)
        e.setMaxSize(*s.maxSize);
}

// The single visible, live folder row at a stored folder path ("/a/b/");
// false when the query fails or finds more than one.
bool inboxFolderAt(unsigned int spaceID, const QString& folderPath, CDBFile& folder)
{
    const CPath path(folderPath);
    bool ok = false;
    const QList<CDBFile> paths =
        CDBFile::getEntries(spaceID, path.dbPath(), path.dbName(), CDBFileFlag::FF_VisibleDirectoriesNotTrashed, &ok);
    if (!(ok && paths.size() <= 1)) {
        klPrintAssert("(ok && paths.size() <= 1)", __FILE__, __LINE__);
        return false;
    }
    folder = paths.isEmpty() ? CDBFile() : paths.first();
    return true;
}

QSet<CSpacePathKey> keysOf(const CDBFile& folder)
{
    // Without a folder row there is no entry to guard.
    if (!folder.isValid())
        return {};
    return {CSpacePathKey(folder)};
}

// Equal digests, compared without leaving early, so that the time of a
// refused upload tells nothing about how much of the hash was right.
bool sameHash(const QByteArray& a, const QByteArray& b)
{
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const int n = qMin(a.size(), b.size());
    for (int i = 0; i < n; ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

// Uploads into the inbox that are queued for the synchroniser and not yet
// applied: the stored counters do not hold them yet.
void pendingUploads(const CSpace& space, const QByteArray& inboxGlobalID, unsigned int& count, long long& size)
{
    count = 0;
    size = 0;
    const CGuiEventManager* manager = space.getGuiEventManager();
    if (!manager)
        return;
    const QMap<unsigned int, CEvent> open = manager->getOpenEvents();
    for (const CEvent& ev : open) {
        if (ev.getEventType() != CEventType::ET_ImportFileVersion)
            continue;
        if (ev.m_ImportFileVersionEvent.getInboxGlobalID() != inboxGlobalID)
            continue;
        ++count;
        const QFileInfo info(ev.m_ImportFileVersionEvent.getImportPathAndName());
        if (info.exists())
            size += info.size();
    }
}

bool encryptForThisUser(const QByteArray& plain, QByteArray& encrypted)
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    CUserDataCrypter crypter(account ? account->getRegUserName() : QString());
    return crypter.encrypt([] { return CTask::isApplicationRunning(); }, plain, encrypted) && !encrypted.isEmpty();
}

} // namespace

// ---- Inboxes ------------------------------------------------------------------------------------

QByteArray CGenerateEvent::createInbox(unsigned int folderID, const COptional<QDateTime>& expiry,
                                       const COptional<QString>& password, const COptional<QString>& description,
                                       const COptional<unsigned int>& maxFileCount,
                                       const COptional<CDateTimeHelper::DateInterval>& interval,
                                       const COptional<long long>& maxFileSize, const COptional<long long>& maxSize)
{
    if (!gate())
        return QByteArray();
    bool ok = false;
    const CDBFile inboxDir = CDBFile::getEntryByID(folderID, &ok);
    if (!(ok && inboxDir.isValid() && inboxDir.isDirectory())) {
        klPrintAssert("ok && inboxDir.isValid() && inboxDir.isDirectory()", __FILE__, __LINE__);
        return QByteArray();
    }
    if (!(inboxDir.isVisible() && !inboxDir.isTrashed()))
        klPrintAssert("inboxDir.isVisible() && !inboxDir.isTrashed()", __FILE__, __LINE__);
    const QSharedPointer<CSpace> space = spaceOf(inboxDir.getSpaceID());
    if (!space)
        return QByteArray();
    const CSpaceActionValidator validator(inboxDir.getSpaceID());
    if (!CIsAllowed::setInbox(validator)) {
        klPrintAssert("CIsAllowed::setInbox(validator)", __FILE__, __LINE__);
        return QByteArray();
    }
    const QByteArray inboxGlobalID = CGlobalIDGenerator::instance()->createGlobalID();
    CEvent ev(CEventType::ET_SetInboxData);
    ev.m_Header.initHeader(inboxDir.getSpaceID());
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    ev.m_SetInboxDataEvent.setGlobalID(inboxGlobalID);
    ev.m_SetInboxDataEvent.setPath(folderPathOf(inboxDir));
    writeInboxSettings(ev.m_SetInboxDataEvent,
                       {expiry, password, description, maxFileCount, interval, maxFileSize, maxSize}, true);
    // An inbox whose event was refused will never exist: no ID for it.
    if (!appendEvent(ev, inboxDir.getSpaceID(), {CSpacePathKey(inboxDir)}))
        return QByteArray();
    return inboxGlobalID;
}

void CGenerateEvent::createInbox(unsigned int spaceID, const CPath& folderPath, const COptional<QDateTime>& expiry,
                                 const COptional<QString>& password, const COptional<QString>& description,
                                 const COptional<unsigned int>& maxFileCount,
                                 const COptional<CDateTimeHelper::DateInterval>& interval,
                                 const COptional<long long>& maxFileSize, const COptional<long long>& maxSize)
{
    if (!gate())
        return;
    const QSharedPointer<CSpace> space = spaceOf(spaceID);
    if (!space)
        return;
    const CSpaceActionValidator validator(spaceID);
    if (!CIsAllowed::setInbox(validator)) {
        klPrintAssert("CIsAllowed::setInbox(validator)", __FILE__, __LINE__);
        return;
    }
    CDBFile folder;
    if (!inboxFolderAt(spaceID, folderPath.dbPathAndName(), folder))
        return;
    CEvent ev(CEventType::ET_SetInboxData);
    ev.m_Header.initHeader(spaceID);
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    ev.m_SetInboxDataEvent.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
    ev.m_SetInboxDataEvent.setPath(folder.isValid() ? folderPathOf(folder) : folderPath.dbPathAndName());
    writeInboxSettings(ev.m_SetInboxDataEvent,
                       {expiry, password, description, maxFileCount, interval, maxFileSize, maxSize}, false);
    appendEvent(ev, spaceID, keysOf(folder));
}

void CGenerateEvent::changeInbox(unsigned int inboxID, const COptional<QDateTime>& expiry,
                                 const COptional<QString>& password, const COptional<QString>& description,
                                 const COptional<unsigned int>& maxFileCount,
                                 const COptional<CDateTimeHelper::DateInterval>& interval,
                                 const COptional<long long>& maxFileSize, const COptional<long long>& maxSize)
{
    if (!gate())
        return;
    bool ok = false;
    const CDBInbox inbox = CDBInbox::getEntryByID(inboxID, &ok);
    if (!(ok && inbox.isValid())) {
        klPrintAssert("ok && inbox.isValid()", __FILE__, __LINE__);
        return;
    }
    if (inbox.getExpiryTime().isValid() && !(QDateTime::currentDateTimeUtc() < inbox.getExpiryTime()))
        klPrintAssert("QDateTime::currentDateTimeUtc() < inbox.getExpiryTime()", __FILE__, __LINE__);
    const QSharedPointer<CSpace> space = spaceOf(inbox.getSpaceID());
    if (!space)
        return;
    const CSpaceActionValidator validator(inbox.getSpaceID());
    if (!CIsAllowed::setInbox(validator)) {
        klPrintAssert("CIsAllowed::setInbox(validator)", __FILE__, __LINE__);
        return;
    }
    CDBFile folder;
    if (!inboxFolderAt(inbox.getSpaceID(), inbox.getPath(), folder))
        return;
    CEvent ev(CEventType::ET_SetInboxData);
    ev.m_Header.initHeader(inbox.getSpaceID());
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    ev.m_SetInboxDataEvent.setGlobalID(inbox.getGlobalID());
    ev.m_SetInboxDataEvent.setPath(inbox.getPath());
    writeInboxSettings(ev.m_SetInboxDataEvent,
                       {expiry, password, description, maxFileCount, interval, maxFileSize, maxSize}, false);
    appendEvent(ev, inbox.getSpaceID(), keysOf(folder));
}

void CGenerateEvent::deleteInbox(unsigned int inboxID)
{
    if (!gate())
        return;
    bool ok = false;
    const CDBInbox inbox = CDBInbox::getEntryByID(inboxID, &ok);
    if (!(ok && inbox.isValid())) {
        klPrintAssert("ok && inbox.isValid()", __FILE__, __LINE__);
        return;
    }
    const QSharedPointer<CSpace> space = spaceOf(inbox.getSpaceID());
    if (!space)
        return;
    const CSpaceActionValidator validator(inbox.getSpaceID());
    if (!(CIsAllowed::setInbox(validator) || hasRight(*space, CRightMap::eFileDeleteFinally))) {
        klPrintAssert(
            "CIsAllowed::setInbox(validator) || (space->getLocalUserRights() & CRightMap::eFileDeleteFinally)",
            __FILE__, __LINE__);
        return;
    }
    CDBFile folder;
    if (!inboxFolderAt(inbox.getSpaceID(), inbox.getPath(), folder))
        return;
    CEvent ev(CEventType::ET_SetInboxData);
    ev.m_Header.initHeader(inbox.getSpaceID());
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    ev.m_SetInboxDataEvent.setGlobalID(inbox.getGlobalID());
    ev.m_SetInboxDataEvent.setPath(inbox.getPath());
    ev.m_SetInboxDataEvent.setDeleted(true);
    appendEvent(ev, inbox.getSpaceID(), keysOf(folder));
}

// The texts are the uploader's, translated in the context of QObject.
bool CGenerateEvent::importToInbox(unsigned int inboxID, const QByteArray& passwordHash, const CPath& file,
                                   const QString& fileName, const QString& comment, bool deleteSource,
                                   QString& error)
{
    if (!isApplicationRunning()) {
        error = tr("Application not running");
        return false;
    }
    if (ALoginAccount::currentDeviceWipedOut()) {
        error = tr("Device is wiped");
        return false;
    }
    if (!CSpaceActionValidator(KLSpaceID(0)).iAmInboxUser()) {
        error = tr("Wrong user");
        return false;
    }
    // The uploader names the file: it must stay one entry of the inbox
    // folder.
    if (!isInboxUploadNameAcceptable(fileName)) {
        error = tr("Invalid file name");
        return false;
    }
    const CFileInfo info(file, false);
    if (!(info.exists(Qt::CaseSensitive) && !info.isDir())) {
        klPrintAssert("(info.exists(Qt::CaseSensitive) && !info.isDir())", __FILE__, __LINE__);
        return false;
    }
    const qint64 fileSize = info.size();
    bool ok = false;
    CDBInbox inbox = CDBInbox::getEntryByID(inboxID, &ok);
    if (!(ok && inbox.isValid())) {
        klPrintAssert("ok && inbox.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (inbox.isDeleted()) {
        error = tr("Inbox invalid");
        return false;
    }
    const QSharedPointer<CSpace> space = spaceOf(inbox.getSpaceID());
    if (!space) {
        KL_CRITICAL << "no space" << inbox.getSpaceID();
        error = tr("Space not found", "SPACEFOLDER");
        return false;
    }
    if (!CIsAllowed::importToInbox(CSpaceActionValidator(inbox.getSpaceID()))) {
        error = tr("Operation not permitted");
        return false;
    }
    if (inbox.getExpiryTime().isValid() && !(QDateTime::currentDateTimeUtc() < inbox.getExpiryTime())) {
        error = tr("Inbox expired");
        return false;
    }
    if (!sameHash(passwordHash, inbox.getPasswordHash())) {
        error = tr("Wrong password");
        return false;
    }
    if (isInboxUploadNameTaken(inbox, fileName)) {
        error = tr("File already exists.");
        return false;
    }
    const QDate today = QDateTime::currentDateTimeUtc().date();
    if (!CDateTimeHelper::isValidInterval(QDate::fromJulianDay(inbox.getLastResetDate()), today,
                                          inbox.getMaxFileCountInterval())) {
        inbox.setLastResetDate(today.toJulianDay());
        inbox.setUploadCount(0);
        inbox.setUploadSize(0);
        if (!inbox.commitDB()) {
            error = tr("Failed to update inbox");
            return false;
        }
    }
    // Uploads accepted before this one but not applied yet count as well;
    // otherwise a burst of uploads would pass every limit.
    unsigned int pendingCount = 0;
    long long pendingSize = 0;
    pendingUploads(*space, inbox.getGlobalID(), pendingCount, pendingSize);
    const unsigned int maxFileCount = inbox.getMaxFileCount();
    if (maxFileCount != 0 && maxFileCount != 0xFFFFFFFFu &&
        static_cast<quint64>(inbox.getUploadCount()) + pendingCount >= maxFileCount) {
        error = tr("Upload limit reached");
        return false;
    }
    if (inbox.getMaxFileSize() > 0 && fileSize > inbox.getMaxFileSize()) {
        error = tr("File too large");
        return false;
    }
    if (inbox.getMaxSize() > 0 && inbox.getUploadSize() + pendingSize + fileSize > inbox.getMaxSize()) {
        error = tr("Inbox size limit reached");
        return false;
    }
    CEvent ev(CEventType::ET_ImportFileVersion);
    ev.m_Header.initHeader(inbox.getSpaceID());
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    CImportFileVersionEvent& e = ev.m_ImportFileVersionEvent;
    e.setImportPathAndName(file.absolutePathAndName(false, false));
    e.setInboxGlobalID(inbox.getGlobalID());
    e.setImportFileDeleteSource(deleteSource);
    e.setName(fileName);
    e.setComment(comment);
    CPath target(inbox.getPath());
    target.append(CPath(QStringList{fileName}));
    if (!appendEvent(ev, inbox.getSpaceID(), {CSpacePathKey(inbox.getSpaceID(), target, false)})) {
        KL_CRITICAL << "Failed to append event";
        error = tr("Internal Error!");
        return false;
    }
    return true;
}

bool CGenerateEvent::isInboxUploadNameAcceptable(const QString& fileName)
{
    return !fileName.isEmpty() && fileName.toUtf8().size() <= 255 && !CPath::isFileNameInvalid(fileName, true);
}

bool CGenerateEvent::isInboxUploadNameTaken(const CDBInbox& inbox, const QString& fileName)
{
    CPath target(inbox.getPath());
    target.append(CPath(QStringList{fileName}));
    bool ok = false;
    const QList<CDBFile> entries = CDBFile::getEntries(inbox.getSpaceID(), target.dbPath(), target.dbName(),
                                                       CDBFileFlag::FF_VisibleNotTrashed, &ok);
    if (!ok || !entries.isEmpty())
        return true;
    const QSharedPointer<CSpace> space = spaceOf(inbox.getSpaceID());
    const CGuiEventManager* manager = space ? space->getGuiEventManager() : nullptr;
    if (!manager)
        return false;
    const QMap<unsigned int, CEvent> open = manager->getOpenEvents();
    for (const CEvent& ev : open) {
        if (ev.getEventType() == CEventType::ET_ImportFileVersion &&
            ev.m_ImportFileVersionEvent.getInboxGlobalID() == inbox.getGlobalID() &&
            ev.m_ImportFileVersionEvent.getName() == fileName)
            return true;
    }
    return false;
}

// ---- Publishing ---------------------------------------------------------------------------------

QString CGenerateEvent::publishVersion(unsigned int versionID, bool encrypted, bool shortUrl,
                                       const COptional<QDateTime>& expiry, const COptional<QString>& password,
                                       const COptional<QString>& publishName)
{
    bool ok = false;
    const CDBVersion version = CDBVersion::getEntryByID(versionID, &ok);
    const CDBFile file = ok && version.isValid() ? CDBFile::getEntryByID(version.getFileID(), &ok) : CDBFile();
    if (!(file.isValid() && !file.hasInvalidPathName())) {
        klPrintAssert("file.isValid() && !file.hasInvalidPathName()", __FILE__, __LINE__);
        return QString();
    }
    const QSharedPointer<CSpace> space = spaceOf(version.getSpaceID());
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return QString();
    }
    CSettings* settings = CSettings::instance();
    QByteArray key;
    if (encrypted && settings && settings->getSettingAsBool(CSetting::EnableEncryptedPublicFiles))
        key = CHash::getRandomData(32);
    const QString name = publishName && !publishName->isEmpty() ? *publishName : file.getName();

    const std::unique_ptr<CHostTransfer> transfer = CHostTransfer::create();
    QString url;
    QString shortPath;
    if (shortUrl && settings && settings->getSettingAsBool(CSetting::EnableShortPublicUrl)) {
        if (!transfer->pubUrl(space->getSpaceID(), space->getSpaceURL(), version.getGlobalID(), name,
                              space->getSpaceServerFlags(), password, expiry, space->getRestoreID(), shortPath)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return QString();
        }
        url = transfer->getShortUrl(space->getSpaceURL(), shortPath, CTransferUrl::Unencoded,
                                    space->getSpaceServerFlags(), space->getSpaceID());
    } else {
        url = transfer->getPublishUrl(space->getSpaceURL(), QString::fromLatin1(version.getGlobalID()), name,
                                      CTransferUrl::Unencoded, space->getSpaceServerFlags(), space->getSpaceID());
    }
    QUrl publicUrl(url);
    if (!key.isEmpty()) {
        QUrlQuery query(publicUrl);
        query.addQueryItem(QStringLiteral("k"), QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding |
                                                                                  QByteArray::OmitTrailingEquals)));
        publicUrl.setQuery(query);
    }
    const COptional<QByteArray> keyArg = key.isEmpty() ? COptional<QByteArray>() : COptional<QByteArray>(key);
    const COptional<QString> shortPathArg = shortPath.isEmpty() ? COptional<QString>() : COptional<QString>(shortPath);
    // A URL whose publication was never written would lead nowhere.
    if (!publish(CSpacePathKey(file), version.getGlobalID(), name, expiry, password, keyArg, shortPathArg))
        return QString();
    return publicUrl.toString(QUrl::FullyEncoded);
}

bool CGenerateEvent::publish(const CSpacePathKey& key, const QByteArray& versionGlobalID, const QString& publishName,
                             const COptional<QDateTime>& expiry, const COptional<QString>& password,
                             const COptional<QByteArray>& encryptionKey, const COptional<QString>& shortUrlPath)
{
    if (versionGlobalID.isEmpty()) {
        klPrintAssert("!versionGlobalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (publishName.isEmpty()) {
        klPrintAssert("!publishName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!gate())
        return false;
    const QSharedPointer<CSpace> space = spaceOf(key.getSpaceID());
    if (!space)
        return false;
    const CSpaceActionValidator validator(key.getSpaceID());
    if (!CIsAllowed::publish(validator)) {
        klPrintAssert("CIsAllowed::publish(validator)", __FILE__, __LINE__);
        return false;
    }
    const bool zoda3 = space->isZODa3Compatible();
    QDateTime expiryTime;
    if (zoda3) {
        CSettings* settings = CSettings::instance();
        const long long days = settings ? settings->getSettingAsInt(CSetting::DefaultPublishExpiryDays) : 0;
        if (expiry)
            expiryTime = *expiry;
        else if (days > 0)
            expiryTime = QDateTime::currentDateTimeUtc().addDays(days);
    }
    QByteArray encryptedPassword;
    QByteArray encryptedKey;
    QByteArray encryptedShortPath;
    if (zoda3) {
        if (password && !password->isEmpty() && !encryptForThisUser(password->toUtf8(), encryptedPassword)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (encryptionKey && !encryptionKey->isEmpty() && !encryptForThisUser(*encryptionKey, encryptedKey)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (shortUrlPath && !shortUrlPath->isEmpty() &&
            !encryptForThisUser(shortUrlPath->toUtf8(), encryptedShortPath)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
    }
    CEvent ev(CEventType::ET_SetPublishData);
    ev.m_Header.initHeader(key.getSpaceID());
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    CSetPublishDataEvent& e = ev.m_SetPublishDataEvent;
    e.setVersionGlobalID(versionGlobalID);
    e.setPublishName(publishName);
    e.setPublishTime(QDateTime::currentDateTimeUtc());
    e.setPublisherID(deviceGlobalIDOf(*space, space->getLocalDeviceID()));
    e.setPublished(true);
    e.setPublishExpiryTime(expiryTime);
    CPublish::PFlags flags = CPublish::P_None;
    if (!encryptedPassword.isEmpty()) {
        e.setPublishPassword(encryptedPassword);
        flags |= CPublish::P_PasswordProtected;
    }
    if (!encryptedKey.isEmpty()) {
        e.setPublishEncryptionKey(encryptedKey);
        flags |= CPublish::P_Encrypted;
    }
    e.setPublishFlags(flags);
    if (!encryptedShortPath.isEmpty())
        e.setPublishShortUrlPath(encryptedShortPath);
    return appendEvent(ev, key.getSpaceID(), {key});
}

void CGenerateEvent::setPublishMetaData(unsigned int versionID, const COptional<QDateTime>& expiry,
                                        const COptional<QString>& password)
{
    if (!gate())
        return;
    if (!(expiry || password)) {
        klPrintAssert("expiryTime || password", __FILE__, __LINE__);
        return;
    }
    QByteArray encryptedPassword;
    if (password && !password->isEmpty() && !encryptForThisUser(password->toUtf8(), encryptedPassword)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return;
    }
    bool ok = false;
    const CDBPublishedVersion publication = CDBPublishedVersion::getEntryByVersionID(versionID, true, &ok);
    if (!ok || publication.getVersionID() == 0)
        return;
    const CDBVersion version = CDBVersion::getEntryByID(versionID, &ok);
    if (!(ok && version.isValid())) {
        klPrintAssert("ok && version.isValid()", __FILE__, __LINE__);
        return;
    }
    const CDBFile file = CDBFile::getEntryByID(version.getFileID(), &ok);
    if (!(ok && file.isValid())) {
        klPrintAssert("ok && file.isValid()", __FILE__, __LINE__);
        return;
    }
    const QSharedPointer<CSpace> space = spaceOf(file.getSpaceID());
    if (!space)
        return;
    if (!CIsAllowed::publish(CSpaceActionValidator(file.getSpaceID()))) {
        klPrintAssert("CIsAllowed::publish(validator)", __FILE__, __LINE__);
        return;
    }
    if (!space->isZODa3Compatible())
        return;
    CEvent ev(CEventType::ET_SetPublishData);
    ev.m_Header.initHeader(file.getSpaceID());
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    CSetPublishDataEvent& e = ev.m_SetPublishDataEvent;
    e.setVersionGlobalID(version.getGlobalID());
    e.setPublishName(publication.getPublishName());
    if (expiry)
        e.setPublishExpiryTime(*expiry);
    if (password) {
        CPublish::PFlags flags = publication.getPublishFlags();
        flags.setFlag(CPublish::P_PasswordProtected, !password->isEmpty());
        e.setPublishFlags(flags);
        e.setPublishPassword(encryptedPassword);
    }
    appendEvent(ev, file.getSpaceID(), {CSpacePathKey(file)});
}

namespace {

// Unpublishes the publications of the executed selection, one event each.
void unpublishRows(CGenerateEvent& generator, CDBQuery& query)
{
    while (query.next() && isApplicationRunning()) {
        const unsigned int versionID = query.value(QStringLiteral("VersionID")).toUInt();
        if (!versionID) {
            klPrintAssert("versionID", __FILE__, __LINE__);
            return;
        }
        if (ALoginAccount::currentDeviceWipedOut())
            return;
        bool ok = false;
        const CDBVersion version = CDBVersion::getEntryByID(versionID, &ok);
        if (!(ok && version.isValid())) {
            klPrintAssert("ok && version.isValid()", __FILE__, __LINE__);
            return;
        }
        const CDBFile file = CDBFile::getEntryByID(version.getFileID(), &ok);
        if (!(ok && file.isValid())) {
            klPrintAssert("ok && file.isValid()", __FILE__, __LINE__);
            return;
        }
        const QSharedPointer<CSpace> space = spaceOf(version.getSpaceID());
        if (!space)
            return;
        if (!(CIsAllowed::publish(CSpaceActionValidator(version.getSpaceID())) ||
              hasRight(*space, CRightMap::eFileDeleteFinally))) {
            klPrintAssert(
                "CIsAllowed::publish(validator) || (space->getLocalUserRights() & CRightMap::eFileDeleteFinally)",
                __FILE__, __LINE__);
            return;
        }
        CEvent ev(CEventType::ET_SetPublishData);
        ev.m_Header.initHeader(version.getSpaceID());
        ev.m_Header.setEventGroupGlobalID(generator.getEventGroupGlobalID());
        CSetPublishDataEvent& e = ev.m_SetPublishDataEvent;
        e.setVersionGlobalID(version.getGlobalID());
        e.setPublishName(query.value(QStringLiteral("PublishName")).toString());
        e.setPublishTime(QDateTime::currentDateTimeUtc());
        e.setPublisherID(deviceGlobalIDOf(*space, space->getLocalDeviceID()));
        e.setUnPublished(true);
        generator.appendEvent(ev, version.getSpaceID(), {CSpacePathKey(file)});
    }
}

} // namespace

void CGenerateEvent::unpublish(unsigned int versionID)
{
    if (!gate())
        return;
    CDBQuery query = CDBAPI().getPublishByVersionID(versionID, true);
    unpublishRows(*this, query);
}

void CGenerateEvent::unpublishAllVersions(unsigned int fileID)
{
    if (!gate())
        return;
    CDBQuery query = CDBAPI().getPublishByFileID(fileID, true);
    unpublishRows(*this, query);
}
