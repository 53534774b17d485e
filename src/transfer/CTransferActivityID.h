// The id of a row of the transfer list: a whole direction of a Space (a
// group) or one queue entry, optionally narrowed to one file version that
// waits for it. Its text form travels to the user interface and back.
#pragma once

#include "transfer/CTransferTypes.h"

#include <QByteArray>
#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

// The part that all versions of one queue entry share.
class CTransferActivityGroupIDData : public QSharedData
{
public:
    CTransferTypes::Direction m_Type = CTransferTypes::None;
    unsigned int m_SpaceID = 0;
    QByteArray m_GlobalID;
    unsigned int m_TransferID = 0;
};

class CTransferActivityID
{
public:
    CTransferActivityID();
    CTransferActivityID(CTransferTypes::Direction type, unsigned int spaceID, const QByteArray& globalID,
                        unsigned int transferID, unsigned int versionID);
    // Text that does not parse gives the default id.
    explicit CTransferActivityID(const QString& text);

    CTransferTypes::Direction getType() const { return d->m_Type; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    QByteArray getGlobalID() const { return d->m_GlobalID; }
    unsigned int getTransferID() const { return d->m_TransferID; }
    unsigned int getVersionID() const { return m_VersionID; }

    // A direction of a Space: no global ID, transfer ID and version ID 0.
    bool isGroup() const { return d->m_GlobalID.isEmpty() && d->m_TransferID == 0 && m_VersionID == 0; }
    bool isValid() const { return d->m_Type != CTransferTypes::None && d->m_SpaceID != 0; }

    // "type_space_global_transfer_version"; a group id does not parse back.
    QString toString() const;
    static bool splitTransferActivityID(const QString& text, CTransferTypes::Direction& type, unsigned int& spaceID,
                                        QByteArray& globalID, unsigned int& transferID, unsigned int& versionID);

    bool operator==(const CTransferActivityID& other) const;
    bool operator!=(const CTransferActivityID& other) const { return !(*this == other); }
    bool operator<(const CTransferActivityID& other) const;

private:
    QSharedDataPointer<CTransferActivityGroupIDData> d;
    unsigned int m_VersionID = 0;
};

using CTransferActivityIDList = QList<CTransferActivityID>;

uint qHash(const CTransferActivityID& id, uint seed = 0);
QDebug operator<<(QDebug stream, const CTransferActivityID& id);

Q_DECLARE_METATYPE(CTransferActivityID)
Q_DECLARE_METATYPE(CTransferActivityIDList)
