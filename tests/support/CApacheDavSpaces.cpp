// A Space of the test database moved onto a WebDAV server: kept apart from
// the server itself, which the benchmarks use without the test database.
#include "support/CApacheDav.h"

#include "support/CTestSpaces.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferUrl.h"

#include <memory>

QString moveSpaceToWebDav(quint32 spaceID, const CApacheDav& dav)
{
    CTransferUrl spaceUrl;
    std::unique_ptr<CHostTransfer> runner = CHostTransfer::create();
    if (!runner->createSpace(0, CTransferUrl(dav.url(), CTransferUrl::eDAV), {}, 0, QString(), QStringLiteral("S"), 0,
                             QString(), QStringLiteral("alice"), QString(), QString(), 0, false, spaceUrl))
        return runner->m_Result.toString();
    if (spaceUrl.getType() != CTransferUrl::eDAV)
        return QStringLiteral("not a WebDAV URL");
    if (!CTestSpaces::exec(
            QStringLiteral("UPDATE tbl_space SET URL = ?, LogPageSize = 100, LogPosition = '' WHERE ID = ?"),
            {CTestSpaces::encrypted(spaceUrl.toLogicalProtocolString(CTransferUrl::AllComponents)), spaceID}))
        return QStringLiteral("updating the Space row");
    return QString();
}
