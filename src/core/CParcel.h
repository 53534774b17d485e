// One parcel of the key repository as the backup files see it: a type, the
// global ID it belongs to, a status and its content (for "space-key" the
// XML of one "Space" element).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class CParcel
{
public:
    CParcel() = default;
    CParcel(const QString& type, const QString& globalID, int status, const QByteArray& contents)
        : m_Type(type)
        , m_GlobalID(globalID)
        , m_Status(status)
        , m_Contents(contents)
    {
    }

    QString getType() const { return m_Type; }
    QString getGlobalID() const { return m_GlobalID; }
    int getStatus() const { return m_Status; }
    QByteArray getContents() const { return m_Contents; }

private:
    QString m_Type;
    QString m_GlobalID;
    int m_Status = 0;
    QByteArray m_Contents;
};

using CParcelList = QList<CParcel>;
