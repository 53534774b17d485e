// One named value of a Space: a setting that the Space's members share or a
// statistic that this device keeps about the Space (a row of tbl_spacemeta).
// The table keeps the value's text; the record also keeps the typed value it
// was given until the text changes.
#pragma once

#include "db/CDBObject.h"

#include <QDebug>
#include <QList>
#include <QObject>
#include <QSharedData>
#include <QString>
#include <QVariant>

class CDBSpaceMetaType
{
    Q_GADGET

public:
    // Stored in tbl_spacemeta.Type. As a filter, Undefined selects every type.
    enum Type : int {
        Undefined = -1,
        Local = 0,   // stays on this device
        Global = 1   // shared with the Space's members
    };
    Q_ENUM(Type)
};

class CDBSpaceMetaData : public QSharedData
{
public:
    // Compares the columns; the typed value is not compared.
    bool operator==(const CDBSpaceMetaData& other) const
    {
        return m_ID == other.m_ID && m_SpaceID == other.m_SpaceID && m_Type == other.m_Type &&
               m_MetaName == other.m_MetaName && m_MetaValue == other.m_MetaValue;
    }

    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    QString m_MetaName;
    QString m_MetaValue;
    CDBSpaceMetaType::Type m_Type = CDBSpaceMetaType::Undefined;
    // The value as given to setMetaValue, or the stored text once read.
    // Filled by the const read, so copies that share data see it.
    mutable QVariant m_Value;
};

class CDBSpaceMeta : public CDBObject<CDBSpaceMeta, CDBSpaceMetaData>
{
public:
    using Base = CDBObject<CDBSpaceMeta, CDBSpaceMetaData>;

    static QString getTableName() { return QStringLiteral("tbl_spacemeta"); }
    static QString getIDColumnName() { return QStringLiteral("ID"); }

    unsigned int getID() const { return d->m_ID; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    QString getMetaName() const { return d->m_MetaName; }
    QString getMetaValueString() const { return d->m_MetaValue; }
    CDBSpaceMetaType::Type getType() const { return d->m_Type; }
    // The typed value given to setMetaValue; after a load, the stored text as
    // a string variant (null when the text is empty).
    QVariant getMetaValue() const;

    void setID(unsigned int id) { d->m_ID = id; }
    void setSpaceID(unsigned int spaceID) { d->m_SpaceID = spaceID; }
    void setMetaName(QString name) { d->m_MetaName = name; }
    void setType(CDBSpaceMetaType::Type type) { d->m_Type = type; }
    // A different text drops the typed value.
    void setMetaValueString(QString value);
    // Stores the value's text; the type itself is not stored.
    void setMetaValue(QVariant value);

    // ---- Record ----
    bool commitDB(CommitMode mode = CM_Auto) override;
    bool deleteDB() override;
    bool isValid(bool needID = true) const override;
    QString toString() const override;

    // ---- Look-ups ----
    // The Space's entries of the type (every type for Undefined) in ID order.
    static QList<CDBSpaceMeta> getAllEntriesForSpace(unsigned int spaceID, CDBSpaceMetaType::Type type,
                                                     bool* ok = nullptr);
    // The entry of that name; an empty record when the Space has none.
    static CDBSpaceMeta getEntryByName(unsigned int spaceID, const QString& name, bool* ok = nullptr);

    // ---- Writing ----
    // What a standing local entry of that name does when it is written again.
    enum StandingEntry { SE_Keep, SE_Overwrite };
    // Writes the Space's local entry `name` with `value`, or with SE_Keep
    // leaves one that stands as it is; true when the entry then stands.
    static bool writeLocalEntry(unsigned int spaceID, const QString& name, const QString& value,
                                StandingEntry standing);

protected:
    void copyFields() override;
};

QDebug operator<<(QDebug debug, const CDBSpaceMeta& meta);
