#include "CFSDBOperationsWorld.h"

#include "core/CGlobalIDGenerator.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

const QByteArray CFSDBWorld::kLocalDevice = QByteArrayLiteral("DEVICE-LOCAL");
const QByteArray CFSDBWorld::kOtherDevice = QByteArrayLiteral("DEVICE-OTHER");

CFSDBWorld::CFSDBWorld(const QVariantHash& spaceColumns, const QString& folderName)
    : m_FolderName(folderName)
    , m_Root(spaceColumns.value(QStringLiteral("SpaceRoot")).toString())
{
    QVariantHash columns = spaceColumns;
    columns.insert(QStringLiteral("LocalUser"), 10);
    columns.insert(QStringLiteral("LocalDevice"), kLocalDeviceID);
    columns.insert(QStringLiteral("SpaceRoot"), root());
    m_Valid = m_Dir.isValid() && QDir().mkpath(root()) && QDir().mkpath(outside()) && m_Spaces.isValid()
              && m_Spaces.addSpace(kSpaceID, columns)
              && m_Spaces.addMember(kSpaceID, 10, QStringLiteral("alice"), 0x7FF, kLocalDeviceID,
                                    QString::fromLatin1(kLocalDevice))
              && m_Spaces.addMember(kSpaceID, 11, QStringLiteral("bob"), 0x7FF, kOtherDeviceID,
                                    QString::fromLatin1(kOtherDevice));
    m_Spaces.reload();
    m_Valid = m_Valid && space();
}

CDBFile CFSDBWorld::addEntry(const QString& path, const QString& name, quint32 flags, double createTime,
                             const QByteArray& globalID)
{
    CDBFile file;
    file.setSpaceID(kSpaceID);
    file.setPath(path);
    file.setName(name);
    file.setFlags(CDBFileFlag::Flags(static_cast<int>(flags)));
    file.setCreateTimeDouble(createTime);
    file.setCreatorID(kOtherDeviceID);
    file.setGlobalID(globalID.isEmpty() ? CGlobalIDGenerator::instance()->createGlobalID() : globalID);
    if (flags & CDBFileFlag::Trashed) {
        file.setTrashTimeDouble(createTime + 1000);
        file.setTrasherID(kOtherDeviceID);
    }
    if (!file.commitDB())
        return CDBFile();
    return file;
}

CDBFile CFSDBWorld::reload(const CDBFile& entry)
{
    return CDBFile::getEntryByID(entry.getID());
}

int CFSDBWorld::count(const QString& table)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

QList<CEvent> CFSDBWorld::storedFsEvents(bool* ok)
{
    QList<CEvent> events;
    CDBQuery query = CDBAPI().getAllEventFsAsc(kSpaceID, CDBGlobal::LIMIT_None);
    if (ok)
        *ok = query.isActive();
    while (query.next()) {
        QByteArray bytes = query.valueAsByteArray(QStringLiteral("Event"));
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        CEvent event;
        event.load(stream);
        events << event;
    }
    return events;
}

bool CFSDBWorld::writeFile(const QString& relative, const QByteArray& bytes) const
{
    const QString path = root() + QLatin1Char('/') + relative;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool CFSDBWorld::exists(const QString& relative) const
{
    return QFileInfo::exists(root() + QLatin1Char('/') + relative)
           || QFileInfo(root() + QLatin1Char('/') + relative).isSymLink();
}

QList<CDBLog> CFSDBWorld::logEntries()
{
    QList<CDBLog> entries;
    const int n = count(QStringLiteral("tbl_log"));
    for (int i = 0; i < n; ++i) {
        const unsigned int id =
            CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_log ORDER BY ID LIMIT 1 OFFSET ?"), {i}).toUInt();
        entries.append(CDBLog::getEntryByID(id, true));
    }
    return entries;
}

qint64 CFSDBWorld::fsidOf(const QString& relative) const
{
    struct stat st;
    if (::lstat(QFile::encodeName(root() + QLatin1Char('/') + relative).constData(), &st) != 0)
        return 0;
    return static_cast<qint64>(st.st_ino);
}
