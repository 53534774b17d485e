#include "db/CDBLogMeta.h"

#include "db/CDBAPI.h"
#include "db/CDBRecordHelper.h"
#include "db/CDBRowReader.h"
#include "kernel/CGlobal.h"

const CDBLogMeta CDBLogMeta::s_Empty;

CDBLogMeta::CDBLogMeta() : d(new CDBLogMetaData) {}

CDBLogMeta::CDBLogMeta(unsigned int id, unsigned int spaceID, unsigned int logID, CDBLogMetaType::LogMetaType type,
                       quint64 value)
    : d(new CDBLogMetaData)
{
    d->m_ID = id;
    d->m_SpaceID = spaceID;
    d->m_LogID = logID;
    d->m_Type = type;
    d->m_Value = value;
}

bool CDBLogMeta::isEmpty() const { return d.constData() == s_Empty.d.constData() || *this == s_Empty; }

bool CDBLogMeta::isValid(bool strict) const
{
    if (isEmpty())
        return false;
    const bool valid = d->m_LogID != 0 && d->m_Type != CDBLogMetaType::LMT_None && (!strict || d->m_ID != 0);
    if (!valid)
        KL_CRITICAL.noquote() << toString();
    return valid;
}

QString CDBLogMeta::toString() const
{
    if (isEmpty())
        return QStringLiteral("empty CDBLogMeta");
    return QStringLiteral("ID: %1 SpaceID: %2 LogID: %3 Type: %4 Value: %5 ")
        .arg(QString::number(d->m_ID), QString::number(d->m_SpaceID), QString::number(d->m_LogID),
             QString::number(int(d->m_Type)), QString::number(d->m_Value));
}

bool CDBLogMeta::operator==(const CDBLogMeta& other) const
{
    return d.constData() == other.d.constData() ||
           (d->m_ID == other.d->m_ID && d->m_SpaceID == other.d->m_SpaceID && d->m_LogID == other.d->m_LogID &&
            d->m_Type == other.d->m_Type && d->m_Value == other.d->m_Value);
}

bool CDBLogMeta::fromQuery(const CDBQuery& query)
{
    if (!query.isActive()) {
        klPrintAssert("query.isActive()", __FILE__, __LINE__);
        return false;
    }
    if (!query.isValid()) {
        klPrintAssert("query.isValid()", __FILE__, __LINE__);
        return false;
    }
    d->m_ID = query.valueAsUInt(QStringLiteral("ID"), nullptr, true);
    d->m_SpaceID = query.valueAsUInt(QStringLiteral("SpaceID"), nullptr, true);
    d->m_LogID = query.valueAsUInt(QStringLiteral("LogID"), nullptr, true);
    d->m_Type = static_cast<CDBLogMetaType::LogMetaType>(query.valueAsUInt(QStringLiteral("Type"), nullptr, true));
    d->m_Value = query.valueAsULongLong(QStringLiteral("Value"), nullptr, true);
    return true;
}

namespace {
bool loadMeta(CDBLogMeta& meta, const CDBQuery& query) { return meta.fromQuery(query); }
} // namespace

CDBLogMeta CDBLogMeta::getEntry(CDBQuery& query, bool* ok)
{
    return CDBRowReader::getEntry<CDBLogMeta>(query, ok, s_Empty, loadMeta);
}

QList<CDBLogMeta> CDBLogMeta::getList(CDBQuery& query, bool* ok)
{
    return CDBRowReader::getList<CDBLogMeta>(query, ok, loadMeta);
}

QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta> CDBLogMeta::getMultiMap(CDBQuery& query, bool* ok)
{
    QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta> metas;
    // A new value goes before the earlier ones of its key.
    CDBRowReader::forEachRow<CDBLogMeta>(query, ok, loadMeta,
                                         [&metas](const CDBLogMeta& meta) { metas.insert(meta.getType(), meta); });
    return metas;
}

bool CDBLogMeta::insert()
{
    if (!isValid(false)) {
        klPrintAssert("isValid(false)", __FILE__, __LINE__);
        return false;
    }
    if (d->m_ID != 0) {
        klPrintAssert("!getID()", __FILE__, __LINE__);
        return false;
    }
    unsigned int id = 0;
    if (!CDBAPI().insertLogMeta(d->m_SpaceID, d->m_LogID, d->m_Type, d->m_Value, id))
        return false;
    d->m_ID = id;
    return true;
}

CDBLogMeta CDBLogMeta::getEntryByID(unsigned int id, bool* ok)
{
    CDBQuery query = CDBAPI().getLogMetaByID(id);
    return getEntry(query, ok);
}

QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta> CDBLogMeta::getEntriesByLogID(unsigned int logID, bool* ok)
{
    CDBQuery query = CDBAPI().getLogMetasByLogIDs(QList<unsigned int>{logID});
    return getMultiMap(query, ok);
}

QList<CDBLogMeta> CDBLogMeta::getEntriesByLogIDs(const QList<unsigned int>& logIDs, bool* ok)
{
    CDBQuery query = CDBAPI().getLogMetasByLogIDs(logIDs);
    return getList(query, ok);
}

QDebug operator<<(QDebug debug, const CDBLogMeta& meta) { return CDBRecordHelper::write(debug, meta.toString()); }
