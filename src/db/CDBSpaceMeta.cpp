#include "db/CDBSpaceMeta.h"

#include "db/CDBAPI.h"
#include "db/CDBRecordHelper.h"
#include "kernel/CGlobal.h"

QVariant CDBSpaceMeta::getMetaValue() const
{
    const CDBSpaceMetaData* data = d.constData();
    if (data->m_Value.isNull() && !data->m_MetaValue.isEmpty())
        data->m_Value = QVariant(data->m_MetaValue);
    return data->m_Value;
}

void CDBSpaceMeta::setMetaValueString(QString value)
{
    if (value == d->m_MetaValue)
        return;
    d->m_MetaValue = value;
    d->m_Value = QVariant();
}

void CDBSpaceMeta::setMetaValue(QVariant value)
{
    if (!value.canConvert<QString>())
        klPrintAssert("value.canConvert<QString>()", __FILE__, __LINE__);
    d->m_Value = value;
    d->m_MetaValue = value.toString();
}

void CDBSpaceMeta::copyFields()
{
    copyField(QStringLiteral("ID"), &CDBSpaceMetaData::m_ID, &CDBSpaceMeta::setID);
    copyField(QStringLiteral("SpaceID"), &CDBSpaceMetaData::m_SpaceID, &CDBSpaceMeta::setSpaceID);
    copyField(QStringLiteral("SpaceMetaName"), &CDBSpaceMetaData::m_MetaName, &CDBSpaceMeta::setMetaName);
    copyField(QStringLiteral("SpaceMetaValue"), &CDBSpaceMetaData::m_MetaValue, &CDBSpaceMeta::setMetaValueString);
    copyField(QStringLiteral("Type"), &CDBSpaceMetaData::m_Type, &CDBSpaceMeta::setType,
              qMetaTypeId<CDBObjectPrivate::EnumAsIntPrivate>());
}

bool CDBSpaceMeta::commitDB(CommitMode mode) { return Base::commitDB<unsigned int>(d->m_ID, mode); }

bool CDBSpaceMeta::deleteDB() { return Base::deleteDB<unsigned int>(d->m_ID); }

bool CDBSpaceMeta::isValid(bool needID) const
{
    if (isEmptyRecord())
        return false;
    if (!needID || d->m_ID != 0)
        return true;
    KL_CRITICAL.noquote() << toString();
    return false;
}

QString CDBSpaceMeta::toString() const
{
    if (isEmptyRecord())
        return QStringLiteral("empty CDBSpaceMeta");
    return QStringLiteral("ID: %1 SID: %2 Name: %3 Value: %4 Type: %5 ")
        .arg(QString::number(d->m_ID), QString::number(d->m_SpaceID), d->m_MetaName, d->m_MetaValue,
             QString::number(static_cast<int>(d->m_Type)));
}

QList<CDBSpaceMeta> CDBSpaceMeta::getAllEntriesForSpace(unsigned int spaceID, CDBSpaceMetaType::Type type, bool* ok)
{
    return getList(CDBAPI().getSpaceMetaValues(spaceID, type, CDBGlobal::LIMIT_None, 0), ok);
}

CDBSpaceMeta CDBSpaceMeta::getEntryByName(unsigned int spaceID, const QString& name, bool* ok)
{
    return getEntry(CDBAPI().getSpaceMetaByName(spaceID, name), ok);
}

bool CDBSpaceMeta::writeLocalEntry(unsigned int spaceID, const QString& name, const QString& value,
                                   StandingEntry standing)
{
    bool ok = false;
    CDBSpaceMeta row = getEntryByName(spaceID, name, &ok);
    if (!ok)
        return false;
    if (row.getID() != 0 && standing == SE_Keep)
        return true;
    if (row.getID() == 0) {
        row = CDBSpaceMeta();
        row.setSpaceID(spaceID);
        row.setType(CDBSpaceMetaType::Local);
        row.setMetaName(name);
    }
    row.setMetaValueString(value);
    return row.commitDB(CM_Auto);
}

QDebug operator<<(QDebug debug, const CDBSpaceMeta& meta) { return CDBRecordHelper::write(debug, meta.toString()); }
