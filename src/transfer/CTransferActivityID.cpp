#include "transfer/CTransferActivityID.h"

#include "kernel/CGlobal.h"

#include <QHash>
#include <QStringList>

#include <cstring>

CTransferActivityID::CTransferActivityID() : d(new CTransferActivityGroupIDData) {}

CTransferActivityID::CTransferActivityID(CTransferTypes::Direction type, unsigned int spaceID,
                                         const QByteArray& globalID, unsigned int transferID, unsigned int versionID)
    : d(new CTransferActivityGroupIDData), m_VersionID(versionID)
{
    d->m_Type = type;
    d->m_SpaceID = spaceID;
    d->m_GlobalID = globalID;
    d->m_TransferID = transferID;
}

CTransferActivityID::CTransferActivityID(const QString& text) : d(new CTransferActivityGroupIDData)
{
    CTransferTypes::Direction type = CTransferTypes::None;
    unsigned int spaceID = 0;
    QByteArray globalID;
    unsigned int transferID = 0;
    unsigned int versionID = 0;
    if (!splitTransferActivityID(text, type, spaceID, globalID, transferID, versionID))
        return;
    d->m_Type = type;
    d->m_SpaceID = spaceID;
    d->m_GlobalID = globalID;
    d->m_TransferID = transferID;
    m_VersionID = versionID;
}

QString CTransferActivityID::toString() const
{
    return QStringLiteral("%1_%2_%3_%4_%5")
        .arg(QString::number(static_cast<int>(d->m_Type)), QString::number(d->m_SpaceID),
             QString::fromLatin1(d->m_GlobalID), QString::number(d->m_TransferID), QString::number(m_VersionID));
}

bool CTransferActivityID::splitTransferActivityID(const QString& id, CTransferTypes::Direction& type,
                                                  unsigned int& spaceID, QByteArray& globalID,
                                                  unsigned int& transferID, unsigned int& versionID)
{
    if (id.isEmpty()) {
        klPrintAssert("!id.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const QStringList idList = id.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    if (!((idList.length() == 4) || (idList.length() == 5))) {
        klPrintAssert("(idList.length() == 4) || (idList.length() == 5)", __FILE__, __LINE__);
        return false;
    }
    bool ok = false;
    const int typeValue = idList.at(0).toInt(&ok, 10);
    if (!ok || typeValue == 0) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    type = static_cast<CTransferTypes::Direction>(typeValue);
    spaceID = idList.at(1).toUInt(&ok, 10);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    globalID = idList.at(2).toLatin1();
    if (globalID.isEmpty()) {
        klPrintAssert("!globalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    transferID = idList.at(3).toUInt(&ok, 10);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    versionID = 0;
    if (idList.length() == 5) {
        versionID = idList.at(4).toUInt(&ok, 10);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
    }
    return true;
}

bool CTransferActivityID::operator==(const CTransferActivityID& other) const
{
    if (m_VersionID != other.m_VersionID)
        return false;
    if (d.constData() == other.d.constData())
        return true;
    return d->m_Type == other.d->m_Type && d->m_SpaceID == other.d->m_SpaceID &&
           d->m_GlobalID == other.d->m_GlobalID && d->m_TransferID == other.d->m_TransferID;
}

bool CTransferActivityID::operator<(const CTransferActivityID& other) const
{
    if (d->m_Type != other.d->m_Type)
        return static_cast<int>(d->m_Type) < static_cast<int>(other.d->m_Type);
    if (d->m_SpaceID != other.d->m_SpaceID)
        return d->m_SpaceID < other.d->m_SpaceID;
    if (d->m_TransferID != other.d->m_TransferID)
        return d->m_TransferID < other.d->m_TransferID;
    // Byte-wise as zero-terminated strings: what follows a zero byte counts
    // for nothing.
    const int byText = std::strcmp(d->m_GlobalID.constData(), other.d->m_GlobalID.constData());
    if (byText != 0)
        return byText < 0;
    return m_VersionID < other.m_VersionID;
}

uint qHash(const CTransferActivityID& id, uint)
{
    return id.getSpaceID() ^ static_cast<uint>(id.getType()) ^ qHash(id.getGlobalID(), 0) ^ id.getTransferID() ^
           id.getVersionID();
}

QDebug operator<<(QDebug stream, const CTransferActivityID& id)
{
    // Not QDebugStateSaver: restoring the spacing would add a space.
    const bool spacing = stream.autoInsertSpaces();
    stream.nospace() << id.toString();
    stream.setAutoInsertSpaces(spacing);
    return stream;
}
