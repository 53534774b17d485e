// A Space as one "Space" element of the backup file: what another device
// needs to join it again (URL and key) and what shows whose it is.
#include "core/CSpace.h"

#include "cryptography/CXmlStreamWriter.h"

void CSpace::exportSpaceToXml(CXmlStreamWriter& writer) const
{
    CSpaceLocker lock(this, LK_Read, __FILE__, __LINE__);
    const QDateTime created = getCreationTime();
    const CPath root = getSpaceRoot();
    writer.writeTextElement(QStringLiteral("GlobalSpaceID"), QString::fromLatin1(getGlobalSpaceID()));
    writer.writeTextElement(QStringLiteral("SpaceName"), getSpaceName());
    writer.writeTextElement(QStringLiteral("OriginalName"), getOrignalName());
    writer.writeTextElement(QStringLiteral("SpaceURL"), getCompleteLogicalURL());
    writer.writeTextElement(QStringLiteral("SpaceKey"), getSpaceKeyAscii());
    writer.writeUIntElement(QStringLiteral("SpaceRights"), static_cast<unsigned int>(getLocalUserRights(true)));
    writer.writeUIntElement(QStringLiteral("VersionCount"), getServerVersionCount());
    writer.writeTextElement(QStringLiteral("OwnerRegUserName"), getOwnerUserName(false));
    writer.writeTextElement(QStringLiteral("GlobalServerID"), QString::fromLatin1(getGlobalServerID()));
    writer.writeUIntElement(QStringLiteral("LogPageSize"), getLogPageSize());
    writer.writeUIntElement(QStringLiteral("CreationTime"),
                            created.isValid() ? static_cast<quint64>(created.toMSecsSinceEpoch()) : 0);
    writer.writeTextElement(QStringLiteral("CreatorUserName"), getCreatorUserName(false));
    writer.writeTextElement(QStringLiteral("CreatorUserDisplayName"), getCreatorUserName(true));
    writer.writeTextElement(QStringLiteral("CreatorRegServer"), getCreatorRegServer());
    writer.writeUIntElement(QStringLiteral("SpaceServerFlags"), static_cast<unsigned int>(getSpaceServerFlags()));
    writer.writeTextElement(QStringLiteral("SpacePath"),
                            root.hasParent() ? root.parent().absolutePathAndName() : QString());
}
