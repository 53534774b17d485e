#include "db/CDBLogType.h"

#include <QMetaEnum>

namespace {

using LT = CDBLogType::LogType;

QList<LT> range(int first, int last)
{
    QList<LT> types;
    for (int type = first; type <= last; ++type)
        types.append(static_cast<LT>(type));
    return types;
}

QList<LT> types(std::initializer_list<int> values)
{
    QList<LT> list;
    for (int value : values)
        list.append(static_cast<LT>(value));
    return list;
}

bool typeInRange(int type, int first, int last) { return type >= first && type <= last; }

QSet<LT> typeSet(const QList<LT>& list) { return QSet<LT>(list.cbegin(), list.cend()); }

// Every value with a key in the enumeration (13 has none), less the given.
QSet<LT> allTypesBut(std::initializer_list<int> left)
{
    const QMetaEnum meta = QMetaEnum::fromType<LT>();
    QSet<LT> set;
    for (int i = 0; i < meta.keyCount(); ++i)
        set.insert(static_cast<LT>(meta.value(i)));
    for (int value : left)
        set.remove(static_cast<LT>(value));
    return set;
}

} // namespace

// The lists keep their stored order.
const QList<LT> CDBLogType::s_ConflictAndErrorLogTypes =
    types({20, 24, 46, 47, 48, 49, 56, 57, 60, 61, 62, 63, 65, 66, 71, 75, 76});
const QList<LT> CDBLogType::s_InvitationAndMemberLogTypes = range(1, 12) + types({14, 23, 24, 25, 26});
const QList<LT> CDBLogType::s_FileAndVersionLogTypes = range(31, 44) + range(46, 58) + types({64, 15, 78, 79});
const QList<LT> CDBLogType::s_CommentLogTypes = types({27, 28, 29, 30});
const QList<LT> CDBLogType::s_PublishLogTypes = types({52, 53, 54, 67, 68, 69});
const QList<LT> CDBLogType::s_LogTypesForSearchableDetail1 =
    types({16, 17, 21, 22, 26, 27, 28}) + range(31, 44) + range(46, 58) + types({62, 63, 67, 68, 69, 78, 79});
const QList<LT> CDBLogType::s_LogTypesForSearchableDetail2 =
    range(6, 10) + types({12, 14, 27, 28}) + range(31, 44) + range(46, 58) + types({62, 63, 67, 68, 69, 78, 79});
const QList<LT> CDBLogType::s_LogTypesForSearchableDetail3 = types({16, 17, 27, 29, 32, 33, 40, 41, 67});
const QList<LT> CDBLogType::s_LogTypesForSearchableDetail4 = types({25, 32, 33, 40, 41});

const QSet<LT> CDBLogType::s_ExcludeLogTypes = {CDBLogType::LT_FolderChanged};
const QSet<LT> CDBLogType::s_AllLogTypes =
    allTypesBut({CDBLogType::LT_None, CDBLogType::LT_FolderChanged, CDBLogType::LT_ReadConfirmationsEnabled,
                 CDBLogType::LT_ReadConfirmationsDisabled, CDBLogType::LT_ReadConfirmationsChanged});
const QSet<LT> CDBLogType::s_NonFileLogTypes =
    typeSet(range(1, 12) + range(14, 26) + types({29, 30}) + range(39, 44) + range(59, 63) + range(65, 71) +
            types({75, 76, 77}) + range(80, 86));

const QList<CDBLogType::LogType>& CDBLogType::logTypesByLogCategory(LogCategory category)
{
    static const QList<LogType> none;
    switch (category) {
    case LC_ConflictsAndErrors: return s_ConflictAndErrorLogTypes;
    case LC_InvitationsAndMembers: return s_InvitationAndMemberLogTypes;
    case LC_FilesAndVersions: return s_FileAndVersionLogTypes;
    case LC_Comments: return s_CommentLogTypes;
    case LC_PublishedFiles: return s_PublishLogTypes;
    default: return none;
    }
}

CDBLogType::LogCategories CDBLogType::logCategoriesByLogType(LogType type)
{
    const int t = type;
    if (typeInRange(t, 1, 12) || t == 14 || t == 23 || t == 25 || t == 26)
        return LC_InvitationsAndMembers;
    if (t == 24)
        return LC_ConflictsAndErrors | LC_InvitationsAndMembers;
    if (t == 15 || typeInRange(t, 31, 45) || t == 50 || t == 51 || t == 55 || t == 58 || t == 64)
        return LC_FilesAndVersions;
    if (typeInRange(t, 46, 49) || t == 56 || t == 57)
        return LC_ConflictsAndErrors | LC_FilesAndVersions;
    if (typeInRange(t, 52, 54))
        return LC_FilesAndVersions | LC_PublishedFiles;
    if (typeInRange(t, 67, 69))
        return LC_PublishedFiles;
    if (typeInRange(t, 27, 30))
        return LC_Comments;
    if (t == 20 || typeInRange(t, 60, 63) || t == 65 || t == 66 || t == 71)
        return LC_ConflictsAndErrors;
    return LC_None;
}

const QList<CDBLogType::LogType>& CDBLogType::logTypesForSearchableDetail(int detail)
{
    static const QList<LogType> none;
    switch (detail) {
    case 1: return s_LogTypesForSearchableDetail1;
    case 2: return s_LogTypesForSearchableDetail2;
    case 3: return s_LogTypesForSearchableDetail3;
    case 4: return s_LogTypesForSearchableDetail4;
    default: return none;
    }
}

QSet<CDBLogDetailType::LogDetailType> CDBLogType::getSearchableLogDetailTypes(LogType type)
{
    QSet<CDBLogDetailType::LogDetailType> details;
    for (int detail = 1; detail <= 4; ++detail) {
        if (logTypesForSearchableDetail(detail).contains(type))
            details.insert(static_cast<CDBLogDetailType::LogDetailType>(detail));
    }
    return details;
}
