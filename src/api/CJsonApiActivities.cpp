// The requests that read the activity feed: the activities of some Spaces in
// a time window, and the details and raw values behind one activity.
//
// The feed keeps one search (term, kinds, user) for the whole process, which
// the desktop list sets before each of its reads. A request here must
// neither see the list's search nor leave its own behind, and two requests
// must not see each other's: the request's search goes to the feed together
// with the read, and the search that was set before is given back, all
// under one holding of the feed's lock.
#include "api/CJsonApi.h"

#include "core/CActivities.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"

#include <QDateTime>
#include <QMutexLocker>

#include <algorithm>
#include <memory>

namespace {

// The feed the program runs (or a test installed), kept alive while used.
std::shared_ptr<CActivities> jsonApiActivitiesFeed()
{
    const std::shared_ptr<AActivityFeed> installed = CActivityFeedService::current();
    if (CActivities* feed = dynamic_cast<CActivities*>(installed.get()))
        return std::shared_ptr<CActivities>(installed, feed);
    if (!CActivities::exists())
        return nullptr;
    // The process-wide feed lives until the exit and is never deleted by
    // its users.
    return std::shared_ptr<CActivities>(CActivities::instance(), [](CActivities*) {});
}

// The feed's flags of the type filter's words; false with the first
// unknown word in unknown.
bool jsonApiActivitiesTypeFilter(const QStringList& words, CActivities::Filters* result, QString* unknown)
{
    CActivities::Filters filters = CActivities::NoFilter;
    for (const QString& word : words) {
        if (word == QLatin1String("conflictAndError"))
            filters |= CActivities::ConflictAndErrorFilter;
        else if (word == QLatin1String("invitationAndMember"))
            filters |= CActivities::InvitationAndMemberFilter;
        else if (word == QLatin1String("fileAndVersion"))
            filters |= CActivities::FileAndVersionFilter;
        else if (word == QLatin1String("comment"))
            filters |= CActivities::CommentFilter;
        else if (word == QLatin1String("publish"))
            filters |= CActivities::PublishFilter;
        else if (word == QLatin1String("all"))
            filters = CActivities::All;
        else {
            *unknown = word;
            return false;
        }
    }
    *result = filters;
    return true;
}

// The search the feed holds now, for giving it back. Giving it back marks
// the search changed (its results were dropped), so the list's next read
// builds them afresh.
struct CJsonApiActivitiesSavedSearch
{
    CActivities::SearchSettings m_Search;
};

CJsonApiActivitiesSavedSearch jsonApiActivitiesSaveSearch(const CActivities& feed)
{
    CJsonApiActivitiesSavedSearch saved;
    saved.m_Search.term = feed.getSearchTerm();
    saved.m_Search.filters = feed.getSearchFilter();
    saved.m_Search.fileID = feed.getFileFilterID();
    saved.m_Search.userFilter = feed.getUserFilter();
    saved.m_Search.userID = feed.getUserFilterUserID();
    saved.m_Search.addressID = feed.getUserFilterAddressID();
    return saved;
}

void jsonApiActivitiesRestoreSearch(CActivities& feed, const CJsonApiActivitiesSavedSearch& saved)
{
    feed.setSearchTerm(saved.m_Search.term);
    feed.setSearchFilterOptions(saved.m_Search.filters, saved.m_Search.fileID);
    feed.setUserFilterOptions(saved.m_Search.userFilter, saved.m_Search.userID, saved.m_Search.addressID);
}

} // namespace

bool CJsonApi::sortActivitesByTime(const QVariant& a, const QVariant& b)
{
    if (a.type() == QVariant::Map && b.type() == QVariant::Map) {
        const QVariant first = a.toMap().value(QStringLiteral("dateTime"));
        const QVariant second = b.toMap().value(QStringLiteral("dateTime"));
        if (first.canConvert<QDateTime>() && second.canConvert<QDateTime>()) {
            const QDateTime firstTime = first.toDateTime();
            const QDateTime secondTime = second.toDateTime();
            if (firstTime.isValid() && secondTime.isValid())
                return firstTime < secondTime;
        }
    }
    KL_CRITICAL << "unable to compare activities";
    return false;
}

QVariant CJsonApi::getActivities()
{
    QSet<unsigned int> spaceIds;
    // Only the Spaces of the account logged in: the database also keeps
    // those of the other accounts that used this installation.
    QSet<quint32> own;
    if (CSpaceManager* spaces = CKernel::sSpaceManager())
        own = spaces->getAllSpaceIDs();
    if (const COptional<QList<unsigned int>> given = getListParameter<unsigned int>(QStringLiteral("spaceIds"))) {
        for (const unsigned int id : *given) {
            if (own.contains(id))
                spaceIds.insert(id);
        }
    } else {
        for (const quint32 id : qAsConst(own))
            spaceIds.insert(id);
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime from = now.addDays(-30);
    QDateTime to = now;
    // A time that does not read is refused rather than taken as none: the
    // client would otherwise get another window than it asked for.
    for (const auto& bound : {std::make_pair(QStringLiteral("fromDate"), &from),
                              std::make_pair(QStringLiteral("toDate"), &to)}) {
        const COptional<QString> text = getStringParameter(bound.first);
        if (!text)
            continue;
        const COptional<QDateTime> time = getDateTimeParameter(bound.first);
        if (!time || !time->isValid())
            return jsonError(InvalidParameter, tr("Invalid Parameter: '%1' = %2").arg(bound.first, *text));
        *bound.second = *time;
    }

    CActivities::SearchSettings search;
    const COptional<QString> term = getStringParameter(QStringLiteral("searchTerm"));
    search.term = term ? *term : QString();

    const COptional<QList<QString>> words = getListParameter<QString>(QStringLiteral("typeFilter"));
    QString unknownWord;
    if (!jsonApiActivitiesTypeFilter(words ? QStringList(*words) : QStringList(), &search.filters, &unknownWord))
        return jsonError(InvalidParameter, tr("Unknown activity filter: %1").arg(unknownWord));

    const COptional<QString> user = getStringParameter(QStringLiteral("userFilter"));
    const QString userWord = user ? *user : QString();
    if (userWord == QLatin1String("myUser"))
        search.userFilter = CActivities::MyUserFilter;
    else if (userWord == QLatin1String("otherUsers"))
        search.userFilter = CActivities::OthersUserFilter;
    else if (userWord.isEmpty() || userWord == QLatin1String("all"))
        search.userFilter = CActivities::NoUserFilter;
    else
        return jsonError(InvalidParameter, tr("Unknown user filter: %1").arg(userWord));

    if (spaceIds.isEmpty())
        return QVariantList();
    const std::shared_ptr<CActivities> feed = jsonApiActivitiesFeed();
    if (!feed)
        return jsonError(TemporarilyUnavailable, QString());
    QList<QVariant> activities;
    {
        // The feed's lock is recursive: its own calls inside take it again.
        QMutexLocker lock(feed.get());
        const CJsonApiActivitiesSavedSearch saved = jsonApiActivitiesSaveSearch(*feed);
        activities = feed->getForApi(search, spaceIds, from, to);
        jsonApiActivitiesRestoreSearch(*feed, saved);
    }
    // Stable, so that activities of the same time keep the feed's order.
    std::stable_sort(activities.begin(), activities.end(), &CJsonApi::sortActivitesByTime);
    return QVariant(activities);
}

namespace {

// The Space an activity id names (its second part); 0 when it names none.
// The feed reads the id itself; this look is only for whose Space it is.
quint32 jsonApiActivitySpace(const QString& id)
{
    bool ok = false;
    const quint32 spaceId = id.section(QLatin1Char('_'), 1, 1).toUInt(&ok);
    return ok ? spaceId : 0u;
}

} // namespace

QVariant CJsonApi::getActivityDetails()
{
    const COptional<QString> id = getStringParameter(QStringLiteral("activityId"));
    if (!id)
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("activityId")));
    const std::shared_ptr<CActivities> feed = jsonApiActivitiesFeed();
    if (!feed)
        return jsonError(TemporarilyUnavailable, QString());
    // An activity of another account's Space has no details, as one that
    // is not in the feed.
    if (isAnotherAccountsSpace(jsonApiActivitySpace(*id)))
        return QVariantList();
    QMutexLocker lock(feed.get());
    return feed->getDetailsForApi(*id);
}

QVariant CJsonApi::getActivityMetas()
{
    const COptional<QString> id = getStringParameter(QStringLiteral("activityId"));
    if (!id)
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("activityId")));
    const std::shared_ptr<CActivities> feed = jsonApiActivitiesFeed();
    if (!feed)
        return jsonError(TemporarilyUnavailable, QString());
    // Answered as the feed answers for an entry it does not hold.
    const quint32 spaceId = jsonApiActivitySpace(*id);
    if (isAnotherAccountsSpace(spaceId)) {
        QVariantMap none;
        none.insert(QStringLiteral("type"), QStringLiteral("none"));
        none.insert(QStringLiteral("activityId"), *id);
        none.insert(QStringLiteral("spaceId"), spaceId);
        return none;
    }
    QMutexLocker lock(feed.get());
    return feed->getMetasForApi(*id);
}
