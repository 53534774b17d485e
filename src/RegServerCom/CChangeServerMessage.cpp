#include "RegServerCom/CChangeServerMessage.h"

#include "IniFile/CXMLReader.h"
#include "cryptography/CXmlStreamWriter.h"

#include <QStringList>

namespace {

// IDs and addresses never hold control characters; a message with them is
// no change (and could not be written again).
bool isPlainText(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            return false;
    }
    return true;
}

} // namespace

CChangeServerMessage::CChangeServerMessage(unsigned int messageID, unsigned int invitationID)
    : m_MessageID(messageID)
    , m_InvitationID(invitationID)
{
}

void CChangeServerMessage::writeElements(CXmlStreamWriter& writer) const
{
    writer.writeTextElement(QStringLiteral("svrServerGlobalID"), QString::fromLatin1(m_ServerGlobalID));
    writer.writeUIntElement(QStringLiteral("svrAddressID"), m_AddressID);
    writer.writeTextElement(QStringLiteral("srvUrl"), m_ServerUrl);
    writer.writeUIntElement(QStringLiteral("srvPageSize"), m_PageSize);
    QStringList ids;
    for (const QByteArray& id : m_GlobalSpaceIDs)
        ids.append(QString::fromLatin1(id));
    writer.writeTextElement(QStringLiteral("globalSpaceIds"), ids.join(QLatin1Char(',')));
}

bool CChangeServerMessage::readElements(const CXMLReader& reader)
{
    m_ServerGlobalID = reader.getStringValue(QStringLiteral("svrServerGlobalID"), QString()).toLatin1();
    m_AddressID = reader.getUIntValue(QStringLiteral("svrAddressID"), 0);
    m_ServerUrl = reader.getStringValue(QStringLiteral("srvUrl"), QString());
    m_PageSize = reader.getUIntValue(QStringLiteral("srvPageSize"), 0);
    m_GlobalSpaceIDs.clear();
    const QString ids = reader.getStringValue(QStringLiteral("globalSpaceIds"), QString());
    for (const QString& id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts))
        m_GlobalSpaceIDs.append(id.toLatin1());
    if (!isPlainText(QString::fromLatin1(m_ServerGlobalID)) || !isPlainText(m_ServerUrl) || !isPlainText(ids)) {
        m_GlobalSpaceIDs.clear();
        return false;
    }
    return !m_ServerGlobalID.isEmpty() && !m_ServerUrl.isEmpty();
}

QString CChangeServerMessage::toStoredXml() const
{
    QString xml;
    CXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("changeserver"));
    writeElements(writer);
    writer.writeEndElement();
    return xml;
}
