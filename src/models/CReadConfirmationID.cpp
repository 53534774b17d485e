#include "models/CReadConfirmationID.h"

#include "kernel/CGlobal.h"
#include "models/CModelDataFetcher.h"
#include "models/CReadConfirmationListModel.h"

#include <QStringList>

namespace {

QString readConfirmationHexText(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

// Characters that are no hexadecimal digits are skipped; the text ends at
// the first zero byte.
QString readConfirmationTextFromHex(const QString& part)
{
    const QByteArray bytes = QByteArray::fromHex(part.toUtf8());
    if (bytes.isEmpty())
        return QString();
    return QString::fromUtf8(bytes.constData(), static_cast<int>(qstrnlen(bytes.constData(), uint(bytes.size()))));
}

bool readConfirmationNumberPart(const QString& part, uint& value)
{
    bool ok = false;
    value = part.toUInt(&ok, 10);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    return true;
}

} // namespace

CReadConfirmationID::CReadConfirmationID() : m_Group(new CReadConfirmationGroupIDData) {}

CReadConfirmationID::CReadConfirmationID(const QString& text) : m_Group(new CReadConfirmationGroupIDData)
{
    CReadConfirmationGroupIDData* group = m_Group.data();
    if (!splitReadConformationID(text, group->fileID, group->userID, group->userName, group->pathAndName,
                                 m_VersionID, m_VersionNo))
        m_Group = new CReadConfirmationGroupIDData;
}

CReadConfirmationID::CReadConfirmationID(uint fileID, uint userID, const QString& userName,
                                         const QString& pathAndName, uint versionID, uint versionNo)
    : m_Group(new CReadConfirmationGroupIDData), m_VersionID(versionID), m_VersionNo(versionNo)
{
    m_Group->fileID = fileID;
    m_Group->userID = userID;
    m_Group->userName = userName;
    m_Group->pathAndName = pathAndName;
}

CReadConfirmationID CReadConfirmationID::group() const
{
    CReadConfirmationID groupID(*this);
    groupID.m_VersionID = 0;
    groupID.m_VersionNo = 0;
    return groupID;
}

QString CReadConfirmationID::toString() const
{
    return QStringLiteral("%1_%2_%3_%4_%5_%6")
        .arg(m_Group->fileID)
        .arg(m_Group->userID)
        .arg(readConfirmationHexText(m_Group->userName), readConfirmationHexText(m_Group->pathAndName))
        .arg(m_VersionID)
        .arg(m_VersionNo);
}

bool CReadConfirmationID::splitReadConformationID(const QString& id, uint& fileID, uint& userID, QString& userName,
                                                  QString& pathAndName, uint& versionID, uint& versionNo)
{
    if (id.isEmpty()) {
        klPrintAssert("!id.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const QStringList idList = id.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    if (idList.length() != 4 && idList.length() != 6) {
        klPrintAssert("(idList.length() == 4) || (idList.length() == 6)", __FILE__, __LINE__);
        return false;
    }
    if (!readConfirmationNumberPart(idList.at(0), fileID) || !readConfirmationNumberPart(idList.at(1), userID))
        return false;
    userName = readConfirmationTextFromHex(idList.at(2));
    pathAndName = readConfirmationTextFromHex(idList.at(3));
    if (idList.length() == 6)
        return readConfirmationNumberPart(idList.at(4), versionID) && readConfirmationNumberPart(idList.at(5), versionNo);
    versionID = 0;
    versionNo = 0;
    return true;
}

bool CReadConfirmationID::operator==(const CReadConfirmationID& other) const
{
    const bool sameGroup = m_Group.constData() == other.m_Group.constData() ||
                           (m_Group->fileID == other.m_Group->fileID && m_Group->userID == other.m_Group->userID);
    return sameGroup && m_VersionID == other.m_VersionID && m_VersionNo == other.m_VersionNo;
}

bool CReadConfirmationID::operator<(const CReadConfirmationID& other) const
{
    if (m_Group->fileID != other.m_Group->fileID)
        return m_Group->fileID < other.m_Group->fileID;
    if (m_Group->userID != other.m_Group->userID)
        return m_Group->userID < other.m_Group->userID;
    if (m_VersionID != other.m_VersionID)
        return m_VersionID < other.m_VersionID;
    // Equality reads the number too; an order that ignored it would let two
    // unequal identifiers stand for one in a QMap.
    return m_VersionNo < other.m_VersionNo;
}

void CReadConfirmationID::registerMetaTypes()
{
    if (!registerModelKeyType<CReadConfirmationID>("CReadConfirmationID"))
        klPrintAssert("ok", __FILE__, __LINE__);
    if (!QMetaType::hasRegisteredConverterFunction<CReadConfirmationID, QString>() &&
        !QMetaType::registerConverter<CReadConfirmationID, QString>(&CReadConfirmationID::toString))
        klPrintAssert("ok", __FILE__, __LINE__);
    if (!registerModelKeyType<CReadConfirmationPartialFetchID>("CReadConfirmationPartialFetchID"))
        klPrintAssert("ok", __FILE__, __LINE__);
    // The change signals carry them.
    qRegisterMetaType<CReadConfirmationListModel::Mode>();
    qRegisterMetaType<CReadConfirmationListModel::Filter>();
}

uint qHash(const CReadConfirmationID& id, uint seed)
{
    return (id.fileID() ^ id.userID() ^ id.versionID()) ^ seed;
}

QDebug operator<<(QDebug debug, const CReadConfirmationID& id)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << id.toString();
    return debug;
}

bool CReadConfirmationPartialFetchID::operator==(const CReadConfirmationPartialFetchID& other) const
{
    return id == other.id && open == other.open;
}

bool CReadConfirmationPartialFetchID::operator<(const CReadConfirmationPartialFetchID& other) const
{
    if (id < other.id || other.id < id)
        return id < other.id;
    return !open && other.open;
}
