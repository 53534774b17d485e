#include "models/CPublicationLink.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpace.h"
#include "db/CDBPublishedVersion.h"
#include "transfer/CHostTransfer.h"

#include <QUrlQuery>

QUrl CPublicationLink::build(const CSpace& space, const QByteArray& versionGlobalID,
                             const CDBPublishedVersion& publication)
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const QString userName = account ? account->getRegUserName() : QString();
    CHostTransfer transfer(
        CHostTransfer::ProgressFlags(CHostTransfer::eUploadProgress | CHostTransfer::eDownloadProgress));
    const unsigned int spaceID = space.getSpaceID();
    QString text;
    if (!publication.getShortUrlPath().isEmpty())
        text = transfer.getShortUrl(space.getSpaceURL(), publication.getPlainShortUrlPath(userName),
                                    CTransferUrl::IsEncoded(0), space.getSpaceServerFlags(), spaceID);
    else
        text = transfer.getPublishUrl(space.getSpaceURL(), QString::fromLatin1(versionGlobalID),
                                      publication.getPublishName(), CTransferUrl::IsEncoded(0),
                                      space.getSpaceServerFlags(), spaceID);
    QUrl link(text);
    if (publication.getPublishFlags().testFlag(CPublish::P_Encrypted)) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("k"),
                           QString::fromUtf8(publication.getPlainKey(userName).toBase64(
                               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
        link.setQuery(query);
    }
    return link;
}
