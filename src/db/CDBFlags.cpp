#include "db/CDBFlags.h"

#include "db/CDBLogFlags.h"
#include "kernel/CGlobal.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

// ---- CDBFlags ---------------------------------------------------------------

CDBFlags::~CDBFlags() = default;

bool CDBFlags::isValid(unsigned int) const { return true; }

QSet<unsigned int> CDBFlags::flagCombinationList(unsigned int required, unsigned int forbidden, unsigned int maxValue,
                                                 bool validOnly) const
{
    QSet<unsigned int> result;
    for (unsigned int d = 0; d <= maxValue; ++d) {
        if ((d & required) != required || (d & forbidden) != 0)
            continue;
        if (validOnly && !isValid(d))
            continue;
        result.insert(d);
        if (d == 0xFFFFFFFFu)
            break;
    }
    return result;
}

namespace {
QString joinNumbers(const QSet<unsigned int>& values, const QString& separator)
{
    QStringList texts;
    texts.reserve(values.size());
    for (unsigned int v : values)
        texts.append(QString::number(v));
    return texts.join(separator);
}
} // namespace

QString CDBFlags::flagCombinationString(unsigned int required, unsigned int forbidden, unsigned int maxValue,
                                        bool validOnly, const QString& separator) const
{
    return joinNumbers(flagCombinationList(required, forbidden, maxValue, validOnly), separator);
}

QString CDBFlags::filterString(const FilterPairs& pairs, unsigned int maxValue, bool validOnly) const
{
    if (pairs.isEmpty()) {
        klPrintAssert("false", __FILE__, __LINE__);
        return QString();
    }
    QSet<unsigned int> all;
    for (const auto& pair : pairs)
        all.unite(flagCombinationList(pair.first, pair.second, maxValue, validOnly));
    return joinNumbers(all, QStringLiteral(","));
}

// ---- The flag classes ------------------------------------------------------

// The members every class with a Filter table shares; filterPairs() of each
// class gives the table.
#define KL_DB_FLAG_CLASS_IMPL(Class)                                                                       \
    Class::~Class() = default;                                                                             \
    bool Class::isValid(unsigned int value) const { return isValid(Flags(QFlag(int(value)))); }            \
    unsigned int Class::maxValue()                                                                         \
    {                                                                                                      \
        static const unsigned int value = maxFlagsValue<Class>("Flag");                                   \
        return value;                                                                                      \
    }                                                                                                      \
    QSet<unsigned int> Class::getFlagFilterInts(Flags required, Flags forbidden, bool validOnly) const     \
    {                                                                                                      \
        return flagCombinationList(unsigned(int(required)), unsigned(int(forbidden)), maxValue(), validOnly); \
    }                                                                                                      \
    QString Class::getFlagFilter(Flags required, Flags forbidden, bool validOnly) const                    \
    {                                                                                                      \
        return flagCombinationString(unsigned(int(required)), unsigned(int(forbidden)), maxValue(), validOnly, \
                                     QStringLiteral(","));                                                 \
    }                                                                                                      \
    bool Class::matchesFilter(Filter filter, unsigned int value, bool validOnly) const                     \
    {                                                                                                      \
        if (value > maxValue() || (validOnly && !isValid(value)))                                          \
            return false;                                                                                  \
        for (const auto& pair : filterPairs(filter)) {                                                     \
            if ((value & pair.first) == pair.first && (value & pair.second) == 0)                          \
                return true;                                                                               \
        }                                                                                                  \
        return false;                                                                                      \
    }                                                                                                      \
    QString Class::getFlagFilter(Filter filter, bool validOnly) const                                      \
    {                                                                                                      \
        /* Built once per filter: look-ups ask for it at every call. */                                    \
        static QMutex lock;                                                                                \
        static QHash<int, QString> built;                                                                  \
        const int key = int(filter) * 2 + (validOnly ? 1 : 0);                                             \
        {                                                                                                  \
            QMutexLocker locker(&lock);                                                                    \
            const auto it = built.constFind(key);                                                          \
            if (it != built.constEnd())                                                                    \
                return it.value();                                                                         \
        }                                                                                                  \
        const QString text = filterString(filterPairs(filter), maxValue(), validOnly);                     \
        QMutexLocker locker(&lock);                                                                        \
        built.insert(key, text);                                                                           \
        return text;                                                                                       \
    }

namespace {

using Pairs = QVector<QPair<unsigned int, unsigned int>>;

Pairs pair(unsigned int required, unsigned int forbidden) { return Pairs{qMakePair(required, forbidden)}; }

Pairs filterPairs(CDBFileFlag::Filter filter)
{
    switch (filter) {
    case CDBFileFlag::FF_Directories: return pair(1, 0);
    case CDBFileFlag::FF_Files: return pair(0, 1);
    case CDBFileFlag::FF_All: return pair(0, 0);
    case CDBFileFlag::FF_DirectoriesNotTrashed: return pair(1, 2);
    case CDBFileFlag::FF_FilesNotTrashed: return pair(0, 3);
    case CDBFileFlag::FF_NotTrashed: return pair(0, 2);
    case CDBFileFlag::FF_VisibleDirectoriesNotTrashed: return pair(5, 2);
    case CDBFileFlag::FF_VisibleFilesNotTrashed: return pair(4, 3);
    case CDBFileFlag::FF_VisibleNotTrashed: return pair(4, 2);
    case CDBFileFlag::FF_VisibleNonVirtualDirectoriesNotTrashed: return pair(5, 34);
    case CDBFileFlag::FF_VisibleNonVirtualFilesNotTrashed: return pair(4, 35);
    case CDBFileFlag::FF_VisibleNonVirtualNotTrashed: return pair(4, 34);
    case CDBFileFlag::FF_VisibleVirtualDirectoriesNotTrashed: return pair(37, 2);
    case CDBFileFlag::FF_VisibleVirtualFilesNotTrashed: return pair(36, 3);
    case CDBFileFlag::FF_VisibleVirtualNotTrashed: return pair(36, 2);
    case CDBFileFlag::FF_TrashedDirectories: return pair(3, 0);
    case CDBFileFlag::FF_TrashedFiles: return pair(2, 1);
    case CDBFileFlag::FF_Trashed: return pair(2, 0);
    case CDBFileFlag::FF_VisibleTrashedDirectories: return pair(7, 0);
    case CDBFileFlag::FF_VisibleTrashedFiles: return pair(6, 1);
    case CDBFileFlag::FF_VisibleTrashedFilesNotDeleteBlocked: return pair(6, 257);
    case CDBFileFlag::FF_VisibleTrashed: return pair(6, 0);
    case CDBFileFlag::FF_Visible: return pair(4, 0);
    case CDBFileFlag::FF_VisibleDirectories: return pair(5, 0);
    case CDBFileFlag::FF_VersionConflictFiles: return pair(8, 1);
    case CDBFileFlag::FF_NameConflictFiles: return pair(16, 1);
    case CDBFileFlag::FF_NameConflicts: return pair(16, 0);
    case CDBFileFlag::FF_Conflicts: return Pairs{qMakePair(8u, 0u), qMakePair(16u, 0u)};
    case CDBFileFlag::FF_VisibleTrashedVersionConflicts: return pair(14, 0);
    case CDBFileFlag::FF_VisibleConflictsOrInvalidNotTrashed:
        return Pairs{qMakePair(68u, 2u), qMakePair(12u, 2u), qMakePair(20u, 2u)};
    case CDBFileFlag::FF_OfflineAvailableFiles: return pair(128, 1);
    case CDBFileFlag::FF_FilesNotOfflineAvailable: return pair(0, 129);
    case CDBFileFlag::FF_OfflineAvailableValidFiles: return pair(128, 99);
    }
    return Pairs();
}

Pairs filterPairs(CDBVersionFlag::Filter filter)
{
    switch (filter) {
    case CDBVersionFlag::VF_All: return pair(0, 0);
    case CDBVersionFlag::VF_NotDeletedNorDeleting: return pair(0, 129);
    case CDBVersionFlag::VF_NotDeleted: return pair(0, 1);
    case CDBVersionFlag::VF_Deleted: return pair(1, 0);
    case CDBVersionFlag::VF_Archived: return pair(4, 0);
    case CDBVersionFlag::VF_NotArchived: return pair(0, 4);
    case CDBVersionFlag::VF_Conflicted: return pair(8, 0);
    case CDBVersionFlag::VF_ConflictedNotDeleted: return pair(8, 1);
    case CDBVersionFlag::VF_OfflineAvailable: return pair(16, 0);
    case CDBVersionFlag::VF_Received: return pair(32, 0);
    case CDBVersionFlag::VF_OfflineArchivedNotDeleted: return pair(64, 129);
    case CDBVersionFlag::VF_OfflineAvailableArchivedNotDeleted: return pair(80, 129);
    case CDBVersionFlag::VF_NotOfflineArchivedNotDeleted: return pair(0, 193);
    case CDBVersionFlag::VF_OfflineAvailableNotArchivedNotDeleted: return pair(16, 193);
    case CDBVersionFlag::VF_PinnedNotArchivedNotDeleted: return Pairs{qMakePair(256u, 193u), qMakePair(16u, 193u)};
    }
    return Pairs();
}

Pairs filterPairs(CDBTransferLoadFlag::Filter filter)
{
    switch (filter) {
    case CDBTransferLoadFlag::TLF_All: return pair(0, 0);
    case CDBTransferLoadFlag::TLF_UserRequested: return pair(1, 0);
    case CDBTransferLoadFlag::TLF_UserDelayed: return pair(2, 0);
    case CDBTransferLoadFlag::TLF_NotUserDelayed: return pair(0, 2);
    }
    return Pairs();
}

Pairs filterPairs(CDBTransferOutFlag::Filter filter)
{
    switch (filter) {
    case CDBTransferOutFlag::TOF_All: return pair(0, 0);
    case CDBTransferOutFlag::TOF_Delayed: return pair(1, 0);
    case CDBTransferOutFlag::TOF_NotDelayed: return pair(0, 1);
    case CDBTransferOutFlag::TOF_UserDelayed: return pair(2, 0);
    case CDBTransferOutFlag::TOF_NotUserDelayed: return pair(0, 2);
    case CDBTransferOutFlag::TOF_DelayedAndUserDelayed: return pair(3, 0);
    case CDBTransferOutFlag::TOF_NeitherDelayed: return pair(0, 3);
    }
    return Pairs();
}

Pairs filterPairs(CDBInboxFlag::Filter filter)
{
    switch (filter) {
    case CDBInboxFlag::IBF_All: return pair(0, 0);
    case CDBInboxFlag::IBF_NotDeleted: return pair(0, 1);
    case CDBInboxFlag::IBF_Deleted: return pair(1, 0);
    }
    return Pairs();
}

Pairs filterPairs(CDBHostFlag::Filter filter)
{
    switch (filter) {
    case CDBHostFlag::HF_All: return pair(0, 0);
    }
    return Pairs();
}

} // namespace

KL_DB_FLAG_CLASS_IMPL(CDBFileFlag)
KL_DB_FLAG_CLASS_IMPL(CDBVersionFlag)
KL_DB_FLAG_CLASS_IMPL(CDBTransferLoadFlag)
KL_DB_FLAG_CLASS_IMPL(CDBTransferOutFlag)
KL_DB_FLAG_CLASS_IMPL(CDBInboxFlag)
KL_DB_FLAG_CLASS_IMPL(CDBHostFlag)

bool CDBFileFlag::isValid(Flags flags) const
{
    // An entry that is not a folder must be visible.
    if (!flags.testFlag(Directory) && !flags.testFlag(Visible))
        return false;
    if (flags.testFlag(Trashed) && (flags & (Virtual | NameConflict | InvalidPathName)))
        return false;
    if (flags.testFlag(Directory) && flags.testFlag(VersionConflict))
        return false;
    return true;
}

bool CDBVersionFlag::isValid(Flags) const { return true; }

bool CDBTransferLoadFlag::isValid(Flags flags) const
{
    return flags.testFlag(UserRequested) || flags.testFlag(UserDelayed);
}

bool CDBTransferOutFlag::isValid(Flags) const { return true; }
bool CDBInboxFlag::isValid(Flags) const { return true; }
bool CDBHostFlag::isValid(Flags) const { return true; }

// ---- Comments ---------------------------------------------------------------

CDBCommentFlag::~CDBCommentFlag() = default;
bool CDBCommentFlag::isValid(Flags) const { return true; }
bool CDBCommentFlag::isValid(unsigned int value) const { return isValid(Flags(QFlag(int(value)))); }
unsigned int CDBCommentFlag::maxValue()
{
    static const unsigned int value = maxFlagsValue<CDBCommentFlag>("Flag");
    return value;
}
QString CDBCommentFlag::getFlagFilter(Flags required, Flags forbidden, bool validOnly) const
{
    return flagCombinationString(unsigned(int(required)), unsigned(int(forbidden)), maxValue(), validOnly,
                                 QStringLiteral(","));
}

// ---- Log entries --------------------------------------------------------------

CDBLogFlags::~CDBLogFlags() = default;
bool CDBLogFlags::isValid(LogFlags flags) const { return !(flags.testFlag(LF_Local) && flags.testFlag(LF_Remote)); }
bool CDBLogFlags::isValid(unsigned int value) const { return isValid(LogFlags(QFlag(int(value)))); }
unsigned int CDBLogFlags::maxValue()
{
    static const unsigned int value = maxFlagsValue<CDBLogFlags>("LogFlag");
    return value;
}
