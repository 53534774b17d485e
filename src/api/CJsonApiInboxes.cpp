// The requests of upload inboxes: those of the Space's members, which set an
// inbox up on a folder, change, delete and describe it, and those of the
// inbox upload page, which an outside person opens (what the page shows, the
// password login and the comment for the next uploads).
//
// Set-up, change and deletion become a Space event each and answer once its
// group was processed (error 1 when the synchroniser refused it); the
// reading requests answer at once from the database.
//
// The page is open to anyone who has its link, so its password login is
// guarded: the password travels only in a POST body, it is compared in
// constant time, and failures are counted per inbox and remote address. A
// visitor's session holds only a bounded number of pending comments.
#include "api/CJsonApi.h"

#include "api/CWebSessions.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CHashMd5.h"
#include "db/CDBAPI.h"
#include "db/CDBInbox.h"
#include "kernel/CActionValidator.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "sync/CGenerateEvent.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaEnum>
#include <QVector>

namespace {

// The interval of its exact key name ("Week", not "week" nor a number).
bool jsonApiInboxInterval(const QString& text, CDateTimeHelper::DateInterval& interval)
{
    const QMetaEnum intervals = QMetaEnum::fromType<CDateTimeHelper::DateInterval>();
    for (int i = 0; i < intervals.keyCount(); ++i) {
        if (text == QLatin1String(intervals.key(i))) {
            interval = static_cast<CDateTimeHelper::DateInterval>(intervals.value(i));
            return true;
        }
    }
    return false;
}

QString jsonApiInboxIntervalName(CDateTimeHelper::DateInterval interval)
{
    return QLatin1String(QMetaEnum::fromType<CDateTimeHelper::DateInterval>().valueToKey(interval));
}

// Equal bytes, taking the same time wherever the first difference lies.
bool jsonApiInboxSameDigest(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

// The failed inbox logins of the last window, per inbox and remote address.
// Lives on the HTTP server's thread, as the handlers do.
class CInboxLoginFailures
{
public:
    static CInboxLoginFailures& instance()
    {
        static CInboxLoginFailures s_Failures;
        return s_Failures;
    }

    bool isLockedOut(const QByteArray& inbox, const QString& address)
    {
        QVector<qint64>& times = m_Failures[key(inbox, address)];
        dropOld(times);
        const bool locked = times.size() >= CJsonApi::c_MaxInboxLoginFailures;
        if (times.isEmpty())
            m_Failures.remove(key(inbox, address));
        return locked;
    }

    void recordFailure(const QByteArray& inbox, const QString& address)
    {
        if (m_Failures.size() >= c_MaxKeys)
            prune();
        QVector<qint64>& times = m_Failures[key(inbox, address)];
        dropOld(times);
        times.append(now());
    }

    void reset() { m_Failures.clear(); }

private:
    // Pairs remembered at most; beyond it the ones without a recent failure
    // go, then, if need be, all.
    static constexpr int c_MaxKeys = 4096;

    static QString key(const QByteArray& inbox, const QString& address)
    {
        return QString::fromLatin1(inbox) + QLatin1Char('\n') + address;
    }
    static qint64 now()
    {
        if (CJsonApi::s_InboxLoginClock)
            return CJsonApi::s_InboxLoginClock();
        static QElapsedTimer s_Timer;
        if (!s_Timer.isValid())
            s_Timer.start();
        return s_Timer.elapsed() + CJsonApi::c_InboxLoginWindowMs;
    }
    static void dropOld(QVector<qint64>& times)
    {
        const qint64 limit = now() - CJsonApi::c_InboxLoginWindowMs;
        while (!times.isEmpty() && times.first() <= limit)
            times.removeFirst();
    }
    void prune()
    {
        for (auto it = m_Failures.begin(); it != m_Failures.end();) {
            dropOld(*it);
            if (it->isEmpty())
                it = m_Failures.erase(it);
            else
                ++it;
        }
        if (m_Failures.size() >= c_MaxKeys)
            m_Failures.clear();
    }

    QHash<QString, QVector<qint64>> m_Failures;
};

} // namespace

std::function<qint64()> CJsonApi::s_InboxLoginClock;

void CJsonApi::resetInboxLoginFailures()
{
    CInboxLoginFailures::instance().reset();
}

QVariantMap CJsonApi::inboxToVariant(const CDBInbox& inbox, bool publicForm)
{
    QVariantMap map;
    const unsigned int maxFileCount = inbox.getMaxFileCount();
    map.insert(QStringLiteral("maxFileCount"),
               maxFileCount == 0xFFFFFFFFu ? QVariant(-1) : QVariant(static_cast<qlonglong>(maxFileCount)));
    map.insert(QStringLiteral("maxFileCountInterval"), jsonApiInboxIntervalName(inbox.getMaxFileCountInterval()));
    map.insert(QStringLiteral("uploadCount"), static_cast<qlonglong>(inbox.getUploadCount()));
    const QDate resetDay = QDate::fromJulianDay(inbox.getLastResetDate());
    map.insert(QStringLiteral("lastResetDate"), resetDay.isValid() ? QDateTime(resetDay, QTime(0, 0)) : QDateTime());
    map.insert(QStringLiteral("maxFileSize"), inbox.getMaxFileSize());
    map.insert(QStringLiteral("uploadSize"), inbox.getUploadSize());
    map.insert(QStringLiteral("maxSize"), inbox.getMaxSize());
    map.insert(QStringLiteral("createTime"), inbox.getCreateTime());
    map.insert(QStringLiteral("expiryTime"), inbox.getExpiryTime());
    map.insert(QStringLiteral("description"), inbox.getDescription());
    map.insert(QStringLiteral("url"), inbox.getUrl());
    if (publicForm)
        return map;
    map.insert(QStringLiteral("id"), inbox.getID());
    map.insert(QStringLiteral("path"), inbox.getPath());
    map.insert(QStringLiteral("hasPassword"), !inbox.getPasswordHash().isEmpty());
    CSpaceManager* spaces = CKernel::sSpaceManager();
    map.insert(QStringLiteral("space"), spaces ? spaces->getSpaceNameForSpace(inbox.getSpaceID()) : QString());
    return map;
}

QString CJsonApi::readInboxSettings(SInboxSettings& settings) const
{
    const COptional<QString> intervalText = getStringParameter(QStringLiteral("maxFileCountInterval"));
    if (intervalText) {
        CDateTimeHelper::DateInterval interval = CDateTimeHelper::Infinite;
        if (!jsonApiInboxInterval(*intervalText, interval))
            return tr("Unknown interval: '%1'").arg(*intervalText);
        settings.m_Interval = interval;
    }
    settings.m_MaxSize = getParameter<long long>(QStringLiteral("maxSize"));
    settings.m_MaxFileSize = getParameter<long long>(QStringLiteral("maxFileSize"));
    settings.m_MaxFileCount = getParameter<unsigned int>(QStringLiteral("maxFileCount"));
    settings.m_Description = getStringParameter(QStringLiteral("description"));
    settings.m_Password = getStringParameter(QStringLiteral("password"));
    settings.m_Expiry = getDateTimeParameter(QStringLiteral("expiryTime"));
    return QString();
}

Cont<QVariant> CJsonApi::createInbox()
{
    const COptional<unsigned int> folderId = getParameter<unsigned int>(QStringLiteral("folderId"));
    const CDBFile folder = ownFile(folderId ? *folderId : 0u);
    if (!folder.isValid())
        return jsonErrorCont<QVariant>(InvalidFileKey, QString());
    const unsigned int spaceId = folder.getSpaceID();
    QString reason;
    if (!CIsAllowed::setInbox(CSpaceActionValidator(spaceId), &reason))
        return jsonErrorCont<QVariant>(UnknownError, reason);
    CDontShowAgainAlerts* alerts =
        CDontShowAgainAlerts::isDestroyed() ? nullptr : CDontShowAgainAlerts::instance();
    CSettings* appSettings = CKernel::sSettings();
    const bool answeredYes =
        alerts && alerts->featureUpgradeAction(CDontShowAgainAlerts::Inbox, spaceId) == CDontShowAgainAlerts::Yes;
    if (!answeredYes && appSettings && appSettings->getSettingAsBool(CSetting::HttpApiEnableFeatureAlerts))
        return featureUpgradeResponseCont<QVariant>(CDontShowAgainAlerts::Inbox, spaceId);
    SInboxSettings settings;
    const QString invalid = readInboxSettings(settings);
    if (!invalid.isEmpty())
        return jsonErrorCont<QVariant>(InvalidParameter, invalid);

    CGenerateEvent generator;
    QByteArray globalId;
    // Only a visible folder outside the trash can take an inbox; for any
    // other entry no event is made, and the answer says nothing was queued.
    if (folder.isDirectory() && folder.isVisible() && !folder.isTrashed())
        globalId = generator.createInbox(folder.getID(), settings.m_Expiry, settings.m_Password,
                                         settings.m_Description, settings.m_MaxFileCount, settings.m_Interval,
                                         settings.m_MaxFileSize, settings.m_MaxSize);
    QPointer<CJsonApi> self(this);
    return queueEventsAndWait(generator) >>= [self, globalId](QByteArray) {
        if (!self)
            return stopCont<QVariant>();
        const CDBInbox inbox = CDBInbox::getEntryByGlobalID(globalId);
        if (!inbox.isValid())
            return self->jsonErrorCont<QVariant>(InternalError, tr("Invalid inbox"));
        QVariantMap reply = boolToVariant(true);
        reply.insert(QStringLiteral("inbox"), inboxToVariant(inbox, false));
        return pure<Cont>(QVariant(reply));
    };
}

Cont<QVariant> CJsonApi::updateInbox()
{
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
    const CDBInbox inbox = CDBInbox::getEntryByID(id ? *id : 0u);
    if (!inbox.isValid() || isAnotherAccountsSpace(inbox.getSpaceID()))
        return jsonErrorCont<QVariant>(ResourceNotFound, tr("Unknown inbox ID"));
    QString reason;
    if (!CIsAllowed::setInbox(CSpaceActionValidator(inbox.getSpaceID()), &reason))
        return jsonErrorCont<QVariant>(UnknownError, reason);
    SInboxSettings settings;
    const QString invalid = readInboxSettings(settings);
    if (!invalid.isEmpty())
        return jsonErrorCont<QVariant>(InvalidParameter, invalid);
    CGenerateEvent generator;
    generator.changeInbox(inbox.getID(), settings.m_Expiry, settings.m_Password, settings.m_Description,
                          settings.m_MaxFileCount, settings.m_Interval, settings.m_MaxFileSize, settings.m_MaxSize);
    return queueEventsAndWait(generator) >> []() { return pure<Cont>(QVariant(boolToVariant(true))); };
}

Cont<QVariant> CJsonApi::deleteInbox()
{
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
    const CDBInbox inbox = CDBInbox::getEntryByID(id ? *id : 0u);
    if (!inbox.isValid() || isAnotherAccountsSpace(inbox.getSpaceID()))
        return jsonErrorCont<QVariant>(ResourceNotFound, tr("Unknown inbox ID"));
    QString reason;
    if (!CIsAllowed::setInbox(CSpaceActionValidator(inbox.getSpaceID()), &reason))
        return jsonErrorCont<QVariant>(UnknownError, reason);
    CGenerateEvent generator;
    generator.deleteInbox(inbox.getID());
    return queueEventsAndWait(generator) >> []() { return pure<Cont>(QVariant(boolToVariant(true))); };
}

QVariant CJsonApi::getInbox()
{
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
    const CDBInbox inbox = CDBInbox::getEntryByID(id ? *id : 0u);
    if (inbox == CDBInbox::emptyRecord() || isAnotherAccountsSpace(inbox.getSpaceID()))
        return jsonError(UnknownError, tr("Inbox not found"));
    if (!inbox.isValid())
        return jsonError(InternalError, tr("Invalid inbox"));
    return inboxToVariant(inbox, false);
}

QVariant CJsonApi::getInboxInfo()
{
    const COptional<QString> id = getStringParameter(QStringLiteral("id"));
    const COptional<QString> spaceGlobalId = getStringParameter(QStringLiteral("spaceId"));
    const CDBInbox inbox = CDBInbox::getEntryByGlobalID(id ? id->toLatin1() : QByteArray());
    if (inbox == CDBInbox::emptyRecord()) {
        // Not in the database yet: the Space may still be joining or
        // synchronising the event that made the inbox.
        CSpaceManager* spaces = CKernel::sSpaceManager();
        const quint32 spaceId = spaces ? spaces->getSpaceIDByGlobalID(spaceGlobalId ? *spaceGlobalId : QString()) : 0;
        QVariantMap status;
        if (spaceId == 0) {
            status.insert(QStringLiteral("status"), QStringLiteral("waitingForSpace"));
            return status;
        }
        if (CDBAPI().isEventCountZero(spaceId, CDBAPI::EventTables(CDBAPI::EventIn | CDBAPI::EventOut |
                                                                   CDBAPI::EventDelayed | CDBAPI::EventFs |
                                                                   CDBAPI::TransferOut)))
            return jsonError(UnknownError, tr("Inbox not found"));
        status.insert(QStringLiteral("status"), QStringLiteral("synchronizing"));
        return status;
    }
    if (!inbox.isValid())
        return jsonError(InternalError, tr("Invalid inbox"));
    if (inbox.getDeleterID() != 0)
        return jsonError(UnknownError, tr("Inbox has been deleted"));
    if (inbox.getExpiryTime().isValid() && QDateTime::currentDateTimeUtc() >= inbox.getExpiryTime())
        return jsonError(UnknownError, tr("Inbox expired"));
    if (!validateInboxSession(inbox))
        return jsonError(MissingSession, QString());
    QVariantMap reply = inboxToVariant(inbox, true);
    reply.insert(QStringLiteral("status"), QStringLiteral("ok"));
    reply.insert(QStringLiteral("uploadedFiles"), getSessionValue(CWebSessions::InboxUploadedFiles).toList());
    return reply;
}

QVariant CJsonApi::loginToInbox()
{
    const COptional<QString> id = getStringParameter(QStringLiteral("id"));
    const COptional<QString> password = getStringParameter(QStringLiteral("password"));
    const QByteArray globalId = id ? id->toLatin1() : QByteArray();
    const QString address = m_Request ? m_Request->remoteAddress() : QString();
    CInboxLoginFailures& failures = CInboxLoginFailures::instance();
    // A run of wrong passwords from one address stops the checking for a
    // while, so that the page cannot serve to guess a password.
    if (failures.isLockedOut(globalId, address))
        return jsonError(InvalidLogin, tr("Too many failed attempts. Please try again later."));
    bool found = false;
    const CDBInbox inbox = CDBInbox::getEntryByGlobalID(globalId, &found);
    if (!found || inbox == CDBInbox::emptyRecord())
        return jsonError(InvalidParameter, tr("Unknown inbox"));
    if (!inbox.isValid())
        return jsonError(InternalError, tr("Invalid inbox"));
    if (!inbox.getPasswordHash().isEmpty() &&
        !jsonApiInboxSameDigest(CHashMd5::hash(password ? *password : QString()), inbox.getPasswordHash())) {
        failures.recordFailure(globalId, address);
        return jsonError(InvalidLogin, tr("Wrong password"));
    }
    // The session comes first: the page learns below why it cannot upload.
    createInboxSession(inbox);
    if (inbox.getDeleterID() != 0)
        return jsonError(UnknownError, tr("Inbox has been deleted"));
    if (inbox.getExpiryTime().isValid() && QDateTime::currentDateTimeUtc() >= inbox.getExpiryTime())
        return jsonError(UnknownError, tr("Inbox expired"));
    return boolToVariant(true);
}

QVariant CJsonApi::setInboxComment()
{
    const COptional<QString> id = getStringParameter(QStringLiteral("id"));
    const COptional<QString> comment = getStringParameter(QStringLiteral("comment"));
    const CDBInbox inbox = CDBInbox::getEntryByGlobalID(id ? id->toLatin1() : QByteArray());
    if (!validateInboxSession(inbox))
        return jsonError(MissingSession, QString());
    int number = -1;
    if (comment && !comment->isEmpty()) {
        QVariantMap comments = getSessionValue(CWebSessions::InboxComments).toMap();
        // The session lives on the server; a visitor must not grow it
        // without bound.
        if (comments.size() >= c_MaxInboxComments)
            return jsonError(InvalidParameter, tr("Too many comments"));
        number = getSessionValue(CWebSessions::InboxCommentCount).toInt() + 1;
        comments.insert(QString::number(number), *comment);
        setSessionValue(CWebSessions::InboxCommentCount, number);
        setSessionValue(CWebSessions::InboxComments, comments);
    }
    return number;
}
