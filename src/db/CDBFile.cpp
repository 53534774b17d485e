#include "db/CDBFile.h"

#include "db/CDBAPI.h"
#include "db/CDBRecordHelper.h"

#include <QVariantMap>

bool CDBFileData::operator==(const CDBFileData& other) const
{
    return m_ID == other.m_ID && m_SpaceID == other.m_SpaceID && m_CurrentVersionID == other.m_CurrentVersionID &&
           m_CurrentVersionIDInFS == other.m_CurrentVersionIDInFS && m_CreatorID == other.m_CreatorID &&
           m_TrasherID == other.m_TrasherID && m_CreateTime == other.m_CreateTime &&
           m_TrashTime == other.m_TrashTime && m_DocumentMonth == other.m_DocumentMonth &&
           m_DocumentYear == other.m_DocumentYear && m_Flags == other.m_Flags && m_FSID == other.m_FSID &&
           m_VersionNo == other.m_VersionNo && m_Attributes == other.m_Attributes &&
           m_Permissions == other.m_Permissions && m_GlobalID == other.m_GlobalID && m_Path == other.m_Path &&
           m_Name == other.m_Name;
}

// ---- Columns -------------------------------------------------------------------

QDateTime CDBFile::getCreateTime() const
{
    return CDBRecordHelper::readTime(d->m_CreateTime, d->m_CreateDateTime, CDBRecordHelper::ZeroIsEpoch);
}

QDateTime CDBFile::getTrashTime() const
{
    return CDBRecordHelper::readTime(d->m_TrashTime, d->m_TrashDateTime, CDBRecordHelper::ZeroIsNull);
}

void CDBFile::setCreateTime(const QDateTime& time)
{
    CDBRecordHelper::setTime(d->m_CreateTime, d->m_CreateDateTime, time);
}

void CDBFile::setTrashTime(const QDateTime& time)
{
    CDBRecordHelper::setTime(d->m_TrashTime, d->m_TrashDateTime, time);
}

void CDBFile::setCreateTimeDouble(double ms)
{
    CDBRecordHelper::setTimeDouble(d->m_CreateTime, d->m_CreateDateTime, ms);
}

void CDBFile::setTrashTimeDouble(double ms)
{
    CDBRecordHelper::setTimeDouble(d->m_TrashTime, d->m_TrashDateTime, ms);
}

void CDBFile::setDocumentMonth(unsigned int month)
{
    if (month > 12) {
        klPrintAssert("(month <= 12)", __FILE__, __LINE__);
        return;
    }
    d->m_DocumentMonth = month;
}

void CDBFile::setPermissions(QFileDevice::Permissions permissions)
{
    const unsigned int value = unsigned(int(permissions));
    const unsigned int stored = (value & 0x7077u) | (((value >> 12) & 7u) << 8);
    d->m_Permissions = QFileDevice::Permissions(QFlag(int(stored)));
}

bool CDBFile::isRootFolder() const
{
    return isDirectory() && d->m_Name == QLatin1String("/") && d->m_Path.isEmpty();
}

// ---- Record --------------------------------------------------------------------

void CDBFile::copyFields()
{
    static const int flagsType = qRegisterMetaType<CDBFileFlag::Flags>("CDBFileFlag::FileFlags");
    static const int permissionsType = qRegisterMetaType<QFileDevice::Permissions>("QFile::Permissions");
    Q_UNUSED(flagsType)
    Q_UNUSED(permissionsType)
    const int flagsAsInt = qMetaTypeId<CDBObjectPrivate::FlagsAsIntPrivate>();

    copyField(QStringLiteral("ID"), &CDBFileData::m_ID, &CDBFile::setID);
    copyField(QStringLiteral("SpaceID"), &CDBFileData::m_SpaceID, &CDBFile::setSpaceID);
    copyField(QStringLiteral("CurrentVersionID"), &CDBFileData::m_CurrentVersionID, &CDBFile::setCurrentVersionID);
    copyField(QStringLiteral("CurrentVersionIDInFS"), &CDBFileData::m_CurrentVersionIDInFS,
              &CDBFile::setCurrentVersionIDInFS);
    copyField(QStringLiteral("CreatorID"), &CDBFileData::m_CreatorID, &CDBFile::setCreatorID);
    copyField(QStringLiteral("TrasherID"), &CDBFileData::m_TrasherID, &CDBFile::setTrasherID);
    copyField(QStringLiteral("VersionNo"), &CDBFileData::m_VersionNo, &CDBFile::setVersionNo);
    copyField(QStringLiteral("Attributes"), &CDBFileData::m_Attributes, &CDBFile::setAttributes, flagsAsInt);
    copyField(QStringLiteral("Permissions"), &CDBFileData::m_Permissions, &CDBFile::setPermissions, flagsAsInt);
    copyField(QStringLiteral("Flags"), &CDBFileData::m_Flags, &CDBFile::setFlags, flagsAsInt);
    copyField(QStringLiteral("DocumentMonth"), &CDBFileData::m_DocumentMonth, &CDBFile::setDocumentMonth);
    copyField(QStringLiteral("DocumentYear"), &CDBFileData::m_DocumentYear, &CDBFile::setDocumentYear);
    copyField(QStringLiteral("FSID"), &CDBFileData::m_FSID, &CDBFile::setFSID);
    copyField(QStringLiteral("CreateTime"), &CDBFileData::m_CreateTime, &CDBFile::setCreateTimeDouble);
    copyField(QStringLiteral("TrashTime"), &CDBFileData::m_TrashTime, &CDBFile::setTrashTimeDouble);
    copyField(QStringLiteral("GlobalID"), &CDBFileData::m_GlobalID, &CDBFile::setGlobalID,
              qMetaTypeId<NullByteArrayIfEmpty>());
    copyField(QStringLiteral("Path"), &CDBFileData::m_Path, &CDBFile::setPath, qMetaTypeId<EmptyStringIfNull>());
    copyField(QStringLiteral("Name"), &CDBFileData::m_Name, &CDBFile::setName, qMetaTypeId<EmptyStringIfNull>());
}

bool CDBFile::commitDB(CommitMode mode)
{
    if (d->m_Name != QLatin1String("/") && d->m_Name.contains(QLatin1Char('/'))) {
        klPrintAssert("((d->m_Name == \"/\") || !d->m_Name.contains(\"/\"))", __FILE__, __LINE__);
        return false;
    }
    if (d->m_Name.contains(QLatin1Char('\\'))) {
        klPrintAssert("!d->m_Name.contains(\"\\\\\")", __FILE__, __LINE__);
        return false;
    }
    return Base::commitDB<unsigned int>(d->m_ID, mode);
}

bool CDBFile::deleteDB() { return Base::deleteDB<unsigned int>(d->m_ID); }

bool CDBFile::isValid(bool needID) const
{
    if (isEmptyRecord())
        return false;
    bool valid = CDBFileFlag().isValid(d->m_Flags) && d->m_SpaceID != 0 && d->m_CreatorID != 0;
    if (valid && !isRootFolder())
        valid = !d->m_Path.isEmpty() && !d->m_Name.isEmpty();
    if (valid && isTrashed())
        valid = d->m_TrasherID != 0 && d->m_TrashTime != 0.0;
    if (valid && needID)
        valid = d->m_ID != 0;
    if (valid && !isDirectory())
        valid = !d->m_GlobalID.isEmpty();
    if (!valid)
        KL_CRITICAL.noquote() << toString();
    return valid;
}

QString CDBFile::toString() const
{
    if (isEmptyRecord())
        return QStringLiteral("empty CDBFile");
    return QStringLiteral("Path: \"%1\" Name: \"%2\" Flags: %3 FSID: %4 CT: %5 VNO: %6 A: %7 P: %8 ID: %9 SID: %10 "
                          "CVID: %11 CVIDFS: %12 TT: %13 TID: %14 CID: %15 GID: \"%16\"")
        .arg(d->m_Path, d->m_Name, QString::number(unsigned(int(d->m_Flags))), QString::number(d->m_FSID),
             CDBRecordHelper::dateTime(getCreateTime()), QString::number(d->m_VersionNo),
             QString::number(unsigned(d->m_Attributes)),
             QString::number(unsigned(int(d->m_Permissions)) & 0x7077u), QString::number(d->m_ID))
        .arg(QString::number(d->m_SpaceID), QString::number(d->m_CurrentVersionID),
             QString::number(d->m_CurrentVersionIDInFS), CDBRecordHelper::dateTime(getTrashTime()),
             QString::number(d->m_TrasherID), QString::number(d->m_CreatorID),
             CDBRecordHelper::globalID(d->m_GlobalID));
}

// ---- Look-ups --------------------------------------------------------------------

// The rows of one place are few, found by the index's first three columns;
// their flags are tested here. The filter as the list of its values in the
// statement ("Flags IN (...)", over a hundred of them) had SQLite seek the
// index once for every value, in the folder checks of every new entry.
QList<CDBFile> CDBFile::getEntries(unsigned int spaceID, const QString& path, const QString& name,
                                   CDBFileFlag::Filter filter, bool* ok)
{
    CDBQuery query = CDBAPI().getFile(spaceID, path, name);
    const CDBFileFlag flags;
    QList<CDBFile> list;
    CDBRowReader::forEachRow<CDBFile>(
        query, ok,
        [&flags, filter](CDBFile& entry, const CDBQuery& row) {
            const unsigned int value = row.valueAsUInt(QStringLiteral("Flags"), nullptr, true);
            return flags.matchesFilter(filter, value, true) && entry.fromQuery(row);
        },
        [&list](const CDBFile& entry) { list.append(entry); });
    return list;
}

CDBFile CDBFile::getEntryByGlobalID(const QByteArray& globalID, bool* ok)
{
    return getEntry(CDBAPI().getFile(globalID), ok);
}

namespace {

QList<CDBFile> listEntries(unsigned int spaceID, const QString& folderPath, CDBFileFlag::Filter filter, bool recursive,
                           CDBFile::FilterCondition condition, const QString& namePattern,
                           CDBGlobal::Location location, Qt::CaseSensitivity cs, bool ascending, bool* ok)
{
    return CDBFile::getList(CDBAPI().listFilesWithDetails({spaceID}, folderPath,
                                                          CDBFileFlag().getFlagFilter(filter, true), recursive,
                                                          true, false, ascending, condition, namePattern, location,
                                                          cs, CDBGlobal::LIMIT_None, 0, true),
                            ok);
}

// The folder that a path and a name denote, as the folder path of a listing.
QString listedFolderPath(const QString& path, const QString& name)
{
    if (path.isEmpty() && name == QLatin1String("/"))
        return name;
    return path + name;
}

} // namespace

QList<CDBFile> CDBFile::listEntriesAsc(unsigned int spaceID, const QString& folderPath, CDBFileFlag::Filter filter,
                                       bool recursive, FilterCondition condition, bool* ok)
{
    return listEntries(spaceID, folderPath, filter, recursive, condition, QString(), CDBGlobal::LOC_Exact,
                       Qt::CaseSensitive, true, ok);
}

QList<CDBFile> CDBFile::listEntriesDesc(unsigned int spaceID, const QString& folderPath, CDBFileFlag::Filter filter,
                                        bool recursive, FilterCondition condition, bool* ok)
{
    return listEntries(spaceID, folderPath, filter, recursive, condition, QString(), CDBGlobal::LOC_Exact,
                       Qt::CaseSensitive, false, ok);
}

QList<CDBFile> CDBFile::listEntriesAsc(unsigned int spaceID, const QString& path, const QString& name,
                                       CDBFileFlag::Filter filter, bool recursive, FilterCondition condition,
                                       const QString& namePattern, CDBGlobal::Location location,
                                       Qt::CaseSensitivity cs, bool* ok)
{
    return listEntries(spaceID, listedFolderPath(path, name), filter, recursive, condition, namePattern, location, cs,
                       true, ok);
}

QList<CDBFile> CDBFile::listEntriesDesc(unsigned int spaceID, const QString& path, const QString& name,
                                        CDBFileFlag::Filter filter, bool recursive, FilterCondition condition,
                                        const QString& namePattern, CDBGlobal::Location location,
                                        Qt::CaseSensitivity cs, bool* ok)
{
    return listEntries(spaceID, listedFolderPath(path, name), filter, recursive, condition, namePattern, location, cs,
                       false, ok);
}

QList<CDBFile> CDBFile::listTrashedDirs(unsigned int spaceID, const QDateTime& trashTimeLimit, const QString& path,
                                        bool* ok)
{
    return getList(CDBAPI().listTrashedDirs(spaceID, trashTimeLimit, path), ok);
}

QList<CDBFile> CDBFile::getFileEntriesByMinimumVersionNo(unsigned int spaceID, unsigned int minimum, bool* ok)
{
    return getList(CDBAPI().getFileEntriesByMinimumVersionNo(spaceID, minimum, QString()), ok);
}

QVariantList CDBFile::getPathComponents(unsigned int spaceID, unsigned int fileID, const QString& path, bool trashed)
{
    QVariantList components;
    CDBQuery query = CDBAPI().getPathNameIDComponents(spaceID, fileID, path, trashed);
    while (query.isActive() && query.next()) {
        QVariantMap component;
        component.insert(QStringLiteral("SpaceID"), spaceID);
        component.insert(QStringLiteral("FileID"), query.value(QStringLiteral("ID")));
        component.insert(QStringLiteral("Path"), query.value(QStringLiteral("Path")));
        component.insert(QStringLiteral("Name"), query.value(QStringLiteral("Name")));
        components.append(component);
    }
    return components;
}

CDBFile CDBFile::getEntryByVersionID(unsigned int versionID, bool* ok)
{
    return getEntry(CDBAPI().getFileOfVersion(versionID), ok);
}

CDBFile CDBFile::getEntryByVersionGlobalID(const QByteArray& versionGlobalID, bool* ok)
{
    return getEntry(CDBAPI().getFileOfVersion(versionGlobalID), ok);
}

QList<CDBFile> CDBFile::getEntriesByResourceID(const QByteArray& resourceID, bool* ok)
{
    return getList(CDBAPI().getFilesByResourceID(resourceID), ok);
}

QVariantList CDBFile::mkTargetFileComponent(unsigned int spaceID, unsigned int rootFolderID, unsigned int fileID,
                                            const QString& name)
{
    QVariantMap root;
    root.insert(QStringLiteral("SpaceID"), spaceID);
    root.insert(QStringLiteral("FileID"), rootFolderID);
    root.insert(QStringLiteral("Path"), QString(QLatin1String("")));
    root.insert(QStringLiteral("Name"), QStringLiteral("/"));
    QVariantMap entry;
    entry.insert(QStringLiteral("SpaceID"), spaceID);
    entry.insert(QStringLiteral("FileID"), fileID);
    entry.insert(QStringLiteral("Path"), QStringLiteral("/"));
    entry.insert(QStringLiteral("Name"), name);
    return QVariantList{root, entry};
}

// ---- Free functions ------------------------------------------------------------------

int CDBFileList::removeAll(unsigned int id)
{
    int removed = 0;
    for (int i = size() - 1; i >= 0; --i) {
        if (at(i).getID() == id) {
            removeAt(i);
            ++removed;
        }
    }
    return removed;
}

uint qHash(const CDBFile& file, uint seed)
{
    return file.getSpaceID() ^ file.getID() ^ qHash(file.getPath()) ^ qHash(file.getName()) ^ seed;
}

QDebug operator<<(QDebug debug, const CDBFile& file) { return CDBRecordHelper::write(debug, file.toString()); }
