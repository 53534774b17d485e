// The public address of a published version, as the file list's recent
// version and every row of the version list show it. One builder for both
// lists, so that the two never disagree about a link.
//
// The link of an encrypted publication carries the decryption key as its
// query item "k" (the host's public page reads it there): it may go to the
// clipboard and into a row, never into the log or an alert.
#pragma once

#include <QByteArray>
#include <QUrl>

class CSpace;
class CDBPublishedVersion;

class CPublicationLink
{
public:
    // The short link when the publication has a short path, else the long
    // one made of the version's global ID and the publish name; with the key
    // in "k" (URL-safe Base64 without padding) when the publication is
    // encrypted. The account's user name opens the stored columns.
    static QUrl build(const CSpace& space, const QByteArray& versionGlobalID, const CDBPublishedVersion& publication);
};
