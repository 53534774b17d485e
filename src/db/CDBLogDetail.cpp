#include "db/CDBLogDetail.h"

#include "db/CDBAPI.h"
#include "db/CDBRecordHelper.h"
#include "db/CDBRowReader.h"
#include "misc/CStringHelper.h"

const CDBLogDetail CDBLogDetail::s_Empty;

CDBLogDetail::CDBLogDetail() : d(new CDBLogDetailData) {}

unsigned int CDBLogDetail::hashOf(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return CStringHelper::fnv1aHash(bytes.constData(), bytes.size());
}

unsigned int CDBLogDetail::getHash() const
{
    if (d->m_Hash != 0 || d->m_Detail.isEmpty())
        return d->m_Hash;
    return hashOf(d->m_Detail);
}

void CDBLogDetail::setDetail(const QString& text)
{
    d->m_Detail = text;
    d->m_Hash = text.isEmpty() ? 0 : hashOf(text);
}

void CDBLogDetail::setHash(unsigned int hash)
{
    if (hash == d->m_Hash)
        return;
    d->m_Hash = hash;
    d->m_Detail = QString();
}

void CDBLogDetail::set(unsigned int id, unsigned int spaceID, unsigned int hash, const QString& text)
{
    d->m_ID = id;
    d->m_SpaceID = spaceID;
    d->m_Hash = hash;
    d->m_Detail = text;
}

bool CDBLogDetail::isEmpty() const
{
    const CDBLogDetailData& empty = *s_Empty.d;
    return d.constData() == s_Empty.d.constData() ||
           (d->m_ID == empty.m_ID && d->m_SpaceID == empty.m_SpaceID && d->m_Hash == empty.m_Hash &&
            d->m_Detail.isEmpty());
}

bool CDBLogDetail::isValid(bool strict) const
{
    if (isEmpty())
        return false;
    const bool valid = !d->m_Detail.isEmpty() && (!strict || d->m_ID != 0);
    if (!valid)
        KL_CRITICAL.noquote() << toString(); // the one line of a row left out
    return valid;
}

QString CDBLogDetail::toString() const
{
    if (isEmpty())
        return QStringLiteral("empty CDBLogDetail");
    return QStringLiteral("ID: %1 SpaceID: %2 Hash: %3 Detail: %4")
        .arg(QString::number(d->m_ID), QString::number(d->m_SpaceID), QString::number(getHash()), d->m_Detail);
}

bool CDBLogDetail::operator==(const CDBLogDetail& other) const
{
    return d.constData() == other.d.constData() ||
           (d->m_ID == other.d->m_ID && d->m_SpaceID == other.d->m_SpaceID && d->m_Hash == other.d->m_Hash &&
            d->m_Detail == other.d->m_Detail);
}

bool CDBLogDetail::fromQuery(const CDBQuery& query)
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
    // The text decides: a stored hash that does not match it is replaced.
    setHash(query.valueAsUInt(QStringLiteral("DetailHash"), nullptr, true));
    setDetail(query.valueAsString(QStringLiteral("Detail"), nullptr, true));
    return true;
}

namespace {
bool loadDetail(CDBLogDetail& detail, const CDBQuery& query) { return detail.fromQuery(query); }
} // namespace

CDBLogDetail CDBLogDetail::getEntry(CDBQuery& query, bool* ok)
{
    return CDBRowReader::getEntry<CDBLogDetail>(query, ok, s_Empty, loadDetail);
}

QList<CDBLogDetail> CDBLogDetail::getList(CDBQuery& query, bool* ok)
{
    return CDBRowReader::getList<CDBLogDetail>(query, ok, loadDetail);
}

bool CDBLogDetail::insert()
{
    unsigned int id = 0;
    if (!CDBAPI().insertLogDetail(d->m_SpaceID, d->m_Detail, getHash(), id))
        return false;
    d->m_ID = id;
    return true;
}

CDBLogDetail CDBLogDetail::getEntryByID(unsigned int id, bool* ok)
{
    CDBQuery query = CDBAPI().getLogDetailByID(id);
    return getEntry(query, ok);
}

QList<CDBLogDetail> CDBLogDetail::getEntriesByHashes(unsigned int spaceID, const QSet<unsigned int>& hashes, bool* ok)
{
    if (hashes.isEmpty()) {
        if (ok)
            *ok = true;
        return QList<CDBLogDetail>();
    }
    CDBQuery query = CDBAPI().getLogDetailsByHashes(spaceID, hashes);
    return getList(query, ok);
}

QList<CDBLogDetail> CDBLogDetail::getEntriesByIDs(const QList<unsigned int>& ids, bool* ok)
{
    if (ids.isEmpty()) {
        if (ok)
            *ok = true;
        return QList<CDBLogDetail>();
    }
    CDBQuery query = CDBAPI().getLogDetailsByIDs(ids);
    return getList(query, ok);
}

QDebug operator<<(QDebug debug, const CDBLogDetail& detail)
{
    return CDBRecordHelper::write(debug, detail.toString());
}
