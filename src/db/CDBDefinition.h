// One table or index of the schema as its exact CREATE statement, and the
// result of comparing a defined schema with the one a database holds.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class CDBDefinition
{
public:
    enum Type { DEF_NONE = 0, DEF_TABLE = 1, DEF_INDEX = 2 };

    CDBDefinition() = default;
    CDBDefinition(Type type, const QString& name, const QString& tableName, const QString& sql, bool deprecated)
        : m_Type(type), m_Name(name), m_TableName(tableName), m_Sql(sql), m_Deprecated(deprecated)
    {
    }

    bool isValid() const
    {
        switch (m_Type) {
        case DEF_TABLE: return m_Name == m_TableName && !m_Sql.isEmpty();
        case DEF_INDEX: return m_Name != m_TableName && !m_Sql.isEmpty();
        default: return false;
        }
    }
    bool isTable() const { return m_Type == DEF_TABLE; }
    bool isIndex() const { return m_Type == DEF_INDEX; }
    bool isNull() const { return m_Type == DEF_NONE && m_Name.isEmpty() && m_TableName.isEmpty() && m_Sql.isEmpty(); }

    Type m_Type = DEF_NONE;
    QString m_Name;
    QString m_TableName;
    QString m_Sql;
    bool m_Deprecated = false;
};

class CDBCompareResult
{
public:
    QList<CDBDefinition> m_OnlyLeft;
    QList<CDBDefinition> m_OnlyRight;
    QList<CDBDefinition> m_Equal;
    QList<QPair<CDBDefinition, CDBDefinition>> m_Different;
};
