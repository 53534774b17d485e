// The file search of the web GUI: the entries of one folder (or everything
// below it) in a set of Spaces, narrowed by name, by file flags and by at
// most one condition, sorted by a list of keys and handed out page by page.
//
// Every parameter is checked before anything is listed, sort keys included:
// an unknown key is refused however many entries the search would find, so
// a client learns of its typo on the first request and not only once a
// folder holds two files.
#include "api/CJsonApi.h"

#include "api/CApiReplyCache.h"

#include "core/CGuiItemCache.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFlags.h"
#include "kernel/CKernel.h"
#include "misc/CFormatsLocale.h"
#include "platform/json/CJson.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

enum class SearchSortKind { IsDir, Name, Created, Added, Size, Modified };

struct SearchSortKey
{
    SearchSortKind m_Kind;
    bool m_Reverse;
};

// The sort key's kind by its name without the "!"; nothing for an unknown one.
std::optional<SearchSortKind> searchSortKindOf(const QString& name)
{
    static const QHash<QString, SearchSortKind> kinds = {
        {QStringLiteral("isDir"), SearchSortKind::IsDir},
        {QStringLiteral("name"), SearchSortKind::Name},
        {QStringLiteral("created"), SearchSortKind::Created},
        {QStringLiteral("added"), SearchSortKind::Added},
        {QStringLiteral("size"), SearchSortKind::Size},
        {QStringLiteral("modified"), SearchSortKind::Modified},
    };
    const auto it = kinds.constFind(name);
    if (it == kinds.constEnd())
        return std::nullopt;
    return *it;
}

// The parameter, or the given value when it is absent or unreadable.
template <typename T>
T searchParameterOr(const COptional<T>& parameter, const T& otherwise)
{
    return parameter ? *parameter : otherwise;
}

template <typename T>
int searchCompareValues(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The names are compared with the user's collation, numbers by value and
// without regard to case. The C locale of a bare environment collates byte
// by byte, which would put "file10" before "file2": it gets the root
// collation instead.
QCollator searchNameCollator()
{
    QLocale locale = CFormatsLocale::locale();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// What the comparisons of one request need beyond the file records: the
// names' collation keys, made once per entry, the added times, and the
// recent versions, looked up when a comparison first needs them.
class CSearchSorter
{
public:
    CSearchSorter(const QList<CDBFile>& files, const std::vector<SearchSortKey>& keys)
        : m_Keys(keys)
    {
        bool needsNames = false;
        bool needsAdded = false;
        for (const SearchSortKey& key : keys) {
            needsNames = needsNames || key.m_Kind == SearchSortKind::Name;
            needsAdded = needsAdded || key.m_Kind == SearchSortKind::Added;
        }
        if (needsNames) {
            const QCollator collator = searchNameCollator();
            m_NameKeys.reserve(files.size());
            for (const CDBFile& file : files)
                m_NameKeys.push_back(collator.sortKey(file.getName()));
        }
        if (needsAdded && !files.isEmpty()) {
            QSet<unsigned int> ids;
            for (const CDBFile& file : files)
                ids.insert(file.getID());
            CDatabaseLock database;
            m_AddedTimes = CDBAPI().getFileAddedTimes(ids);
        }
    }

    // Orders the positions of files; equal entries keep the listing's order.
    std::vector<int> sortedOrder(const QList<CDBFile>& files)
    {
        std::vector<int> order(size_t(files.size()));
        for (int i = 0; i < files.size(); ++i)
            order[size_t(i)] = i;
        if (m_Keys.empty())
            return order;
        std::stable_sort(order.begin(), order.end(),
                         [this, &files](int a, int b) { return compare(files, a, b) < 0; });
        return order;
    }

private:
    int compare(const QList<CDBFile>& files, int a, int b)
    {
        for (const SearchSortKey& key : m_Keys) {
            int result = compareBy(key.m_Kind, files, a, b);
            if (key.m_Reverse)
                result = -result;
            if (result != 0)
                return result;
        }
        return 0;
    }

    int compareBy(SearchSortKind kind, const QList<CDBFile>& files, int a, int b)
    {
        const CDBFile& fa = files.at(a);
        const CDBFile& fb = files.at(b);
        switch (kind) {
        case SearchSortKind::IsDir:
            return foldersFirst(fa, fb);
        case SearchSortKind::Name:
            return m_NameKeys[size_t(a)].compare(m_NameKeys[size_t(b)]);
        case SearchSortKind::Created:
            return searchCompareValues(fa.getCreateTimeDouble(), fb.getCreateTimeDouble());
        case SearchSortKind::Added:
            return searchCompareValues(m_AddedTimes.value(fa.getID(), 0.0), m_AddedTimes.value(fb.getID(), 0.0));
        case SearchSortKind::Size:
        case SearchSortKind::Modified: {
            if (fa.isDirectory() || fb.isDirectory())
                return foldersFirst(fa, fb);
            const CDBVersion& va = recentVersion(fa);
            const CDBVersion& vb = recentVersion(fb);
            return kind == SearchSortKind::Size
                       ? searchCompareValues(va.getSize(), vb.getSize())
                       : searchCompareValues(va.getCreateTimeDouble(), vb.getCreateTimeDouble());
        }
        }
        return 0;
    }

    static int foldersFirst(const CDBFile& a, const CDBFile& b)
    {
        return searchCompareValues(a.isDirectory() ? 0 : 1, b.isDirectory() ? 0 : 1);
    }

    // The cache's recent version of a file, asked once per request.
    const CDBVersion& recentVersion(const CDBFile& file)
    {
        auto it = m_RecentVersions.find(file.getID());
        if (it == m_RecentVersions.end()) {
            CGuiItemCache* cache = CGuiItemCache::instance();
            it = m_RecentVersions.insert(file.getID(), cache ? cache->getRecentVersion(file, true) : CDBVersion());
        }
        return *it;
    }

    const std::vector<SearchSortKey>& m_Keys;
    std::vector<QCollatorSortKey> m_NameKeys;
    QMap<unsigned int, double> m_AddedTimes;
    QHash<unsigned int, CDBVersion> m_RecentVersions;
};

} // namespace

QSet<unsigned int> CJsonApi::stringToFileFlagInts(const QString& name, bool& ok)
{
    const CDBFileFlag flags;
    const auto with = [&flags](CDBFileFlag::Flag bit) {
        return flags.getFlagFilterInts(CDBFileFlag::Flags(bit), CDBFileFlag::Flags(), true);
    };
    ok = true;
    if (name == QLatin1String("directory"))
        return with(CDBFileFlag::Directory);
    if (name == QLatin1String("trashed"))
        return with(CDBFileFlag::Trashed);
    if (name == QLatin1String("conflicted"))
        return with(CDBFileFlag::VersionConflict).unite(with(CDBFileFlag::NameConflict));
    if (name == QLatin1String("invalidPath"))
        return with(CDBFileFlag::InvalidPathName);
    if (name == QLatin1String("offlineAvailable"))
        return with(CDBFileFlag::OfflineAvailable);
    ok = false;
    return QSet<unsigned int>();
}

QVariant CJsonApi::findFiles()
{
    QList<unsigned int> spaceIds = getListParameter<unsigned int>(QStringLiteral("spaceIds")).value();
    const QString path = searchParameterOr(getStringParameter(QStringLiteral("path")), QStringLiteral("/"));
    const QString search = getStringParameter(QStringLiteral("search")).value();
    const bool recursive = searchParameterOr(getBoolParameter(QStringLiteral("recursive")), false);
    const QStringList filters = getListParameter<QString>(QStringLiteral("filters")).value();
    const QStringList sortBy =
        searchParameterOr(getListParameter<QString>(QStringLiteral("sortBy")), QList<QString>{QStringLiteral("name")});
    const long long start = searchParameterOr(getParameter<int>(QStringLiteral("start")), 0);
    const long long limit = searchParameterOr(getParameter<int>(QStringLiteral("limit")), -1);

    // A search of the Spaces named, without the unconfirmed filter (which
    // also follows the delayed uploads), is sent from memory until
    // something it lists changes. Every parameter shapes the reply; a reply
    // is only kept for parameters that passed the checks below.
    CApiReplyCache* replies = !spaceIds.isEmpty() && !filters.contains(QStringLiteral("unconfirmed"))
                                  ? CApiReplyCache::current()
                                  : nullptr;
    QStringList spaceTexts;
    for (unsigned int id : qAsConst(spaceIds))
        spaceTexts.append(QString::number(id));
    const QChar separator(0x1f);
    const QString replyKey = QStringList{QStringLiteral("findFiles"),
                                         QString::number(int(m_ApiType == WebApi)),
                                         spaceTexts.join(QLatin1Char(',')),
                                         path,
                                         search,
                                         QString::number(int(recursive)),
                                         filters.join(separator),
                                         sortBy.join(separator),
                                         QString::number(start),
                                         QString::number(limit)}
                                 .join(QLatin1Char('\n'));
    QByteArray kept;
    if (replies && replies->find(replyKey, &kept))
        return QVariant::fromValue(CJsonText{kept});
    const quint64 changes = replies ? replies->changeCount() : 0;

    if (spaceIds.isEmpty()) {
        CSpaceManager* spaces = CKernel::sSpaceManager();
        const QSet<quint32> all = spaces ? spaces->getAllNonArchivedSpaceIDs() : QSet<quint32>();
        spaceIds = QList<unsigned int>(all.begin(), all.end());
        std::sort(spaceIds.begin(), spaceIds.end());
    } else {
        // Only the Spaces of the account logged in: the database also keeps
        // those of the other accounts that used this installation.
        CSpaceManager* spaces = CKernel::sSpaceManager();
        const QSet<quint32> own = spaces ? spaces->getAllSpaceIDs() : QSet<quint32>();
        spaceIds.erase(std::remove_if(spaceIds.begin(), spaceIds.end(),
                                      [&own](unsigned int id) { return !own.contains(id); }),
                       spaceIds.end());
    }

    // Entries without the Visible bit are never found.
    const CDBFileFlag fileFlags;
    QSet<unsigned int> allowed =
        fileFlags.getFlagFilterInts(CDBFileFlag::Flags(CDBFileFlag::Visible), CDBFileFlag::Flags(), true);
    const QStringList exclusive = {QStringLiteral("unconfirmed"), QStringLiteral("commented"),
                                   QStringLiteral("published")};
    int exclusiveIndex = -1;
    for (const QString& filter : filters) {
        const int index = exclusive.indexOf(filter);
        if (index >= 0) {
            if (exclusiveIndex >= 0)
                return jsonError(InvalidParameter,
                                 tr("Only one of %1 can be specified").arg(exclusive.join(QStringLiteral(", "))));
            exclusiveIndex = index;
            continue;
        }
        const bool negated = filter.startsWith(QLatin1Char('!'));
        bool ok = false;
        const QSet<unsigned int> set = stringToFileFlagInts(negated ? filter.mid(1) : filter, ok);
        if (!ok)
            return jsonError(InvalidParameter, tr("Invalid filter: '%1'").arg(filter));
        if (negated)
            allowed.subtract(set);
        else
            allowed.intersect(set);
    }

    std::vector<SearchSortKey> keys;
    keys.reserve(size_t(sortBy.size()));
    for (const QString& text : sortBy) {
        const bool reverse = text.startsWith(QLatin1Char('!'));
        const QString name = reverse ? text.mid(1) : text;
        const std::optional<SearchSortKind> kind = searchSortKindOf(name);
        if (!kind)
            return jsonError(InvalidParameter, tr("Invalid sortBy parameter: '%1'").arg(name));
        keys.push_back(SearchSortKey{*kind, reverse});
    }

    QStringList values;
    values.reserve(allowed.size());
    for (unsigned int value : qAsConst(allowed))
        values.append(QString::number(value));
    const QString valueText = values.join(QLatin1Char(','));

    // No Space, no folder or no allowed flags find nothing; the listings
    // would take them for a caller's mistake.
    CGuiItemCache* cache =
        spaceIds.isEmpty() || path.isEmpty() || valueText.isEmpty() ? nullptr : CGuiItemCache::instance();
    if (!cache)
        replies = nullptr;

    QList<CDBFile> found;
    if (cache && exclusiveIndex == 0) {
        found = cache->listFilesWithUnconfirmedVersionsOrDelayedUploads(spaceIds, path, search, valueText, recursive,
                                                                        false);
    } else if (cache) {
        const CDBFile::FilterCondition condition = exclusiveIndex == 1   ? CDBFile::FC_WithComment
                                                   : exclusiveIndex == 2 ? CDBFile::FC_Published
                                                                         : CDBFile::FC_None;
        found = cache->listAllEntries(spaceIds, path, search, valueText, condition, recursive, false);
    }
    // The unconfirmed listing gives a file once per unconfirmed version, in
    // consecutive places.
    found.erase(std::unique(found.begin(), found.end(),
                            [](const CDBFile& a, const CDBFile& b) { return a.getID() == b.getID(); }),
                found.end());

    CSearchSorter sorter(found, keys);
    const std::vector<int> order = sorter.sortedOrder(found);

    const long long total = found.size();
    const long long begin = std::max(start, 0LL);
    const long long end = limit < 0 ? total : std::min(total, start + limit);
    // The page's entries go through the listing conversion together, which
    // looks their recent versions, Spaces and member names up once for the
    // page instead of once per entry.
    QList<CDBFile> pageFiles;
    pageFiles.reserve(int(std::max(end - begin, 0LL)));
    for (long long i = begin; i < end; ++i)
        pageFiles.append(found.at(order[size_t(i)]));
    const QVariantList page = filesToVariant(pageFiles);

    QVariantMap result;
    result.insert(QStringLiteral("totalFiles"), found.size());
    result.insert(QStringLiteral("files"), page);
    if (!replies)
        return result;
    QList<quint32> spaces;
    for (unsigned int id : qAsConst(spaceIds))
        spaces.append(id);
    return replies->keep(replyKey, CApiReplyCache::scopeOf(found, spaces, path, recursive), result, changes);
}
