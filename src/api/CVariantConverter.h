// The JSON shapes in which the local API describes files, folders and file
// versions. Every reply and push that names one of them is built here, so
// the web GUI, the shell extension and the mount process always see the same
// keys. The converters only read: they change no record, send nothing and
// take no Space lock; the caches they read guard themselves.
#pragma once

#include "core/CRightMap.h"
#include "core/CSpace.h"

#include <QHash>
#include <QSharedPointer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class CDBFile;
class CDBPublishedVersion;
class CDBVersion;
class CInvitation;
class CSpaceUser;
namespace refusedOwnVersions {
class CUnsentEntries;
}

class CVariantConverter
{
public:
    // The owner, group and others permission bits as nine characters
    // ("rwxr-x---"); the "user" bits are not shown.
    static QString permissionsToString(int permissions);
    // The name the web file JSON shows for a member's device in a Space:
    // the member's full name when this device may see him, else the
    // translated "Anonymous".
    static QString memberNameByDevice(quint32 spaceID, quint32 deviceID);

    // The Space object; withLocalDetails adds the local folder
    // ("spaceRoot") and the offline flag, which the web portal never sees.
    static QVariant spaceToVariant(const QSharedPointer<CSpace>& space, bool withLocalDetails);
    // "active", "inactive", "archived", "deleted", "activating", "error"
    // or, for a code this program does not know (logged), "unknown".
    static QString spaceStatusToString(const QSharedPointer<CSpace>& space, CSpace::StatusCode code);

    // The member object: "spaceId", "addressId", "status",
    // "status_message" and the "permissionLevel" of the member's effective
    // rights (inbox user read/write, owner administrator unless Master-User).
    static QVariantMap memberToVariant(const QSharedPointer<CSpace>& space, const CSpaceUser* member);

private:
    CVariantConverter() = delete;
};

// Bit 31 of a Space id marks a pending invitation: Spaces and invitations
// share the ids of the Space lists.
constexpr quint32 c_InvitationIdBit = 0x80000000u;

// Whether the web GUI may show the Space: always outside the web-portal
// agent; there for WA_Enabled or an inbox user, for WA_Default as the
// setting "allow-webaccess-by-default" says, else not.
bool checkSpaceAccess(CSpace::WebAccess access);
// The entry that stands for a pending invitation in the Space lists; webApi
// leaves out where the Space would be placed.
QVariantMap invitationToVariant(const CInvitation& invitation, bool webApi);
// The statistics object of a Space, its counts refreshed first; webApi
// leaves out the local counts. A refresh that fails is logged and the
// counts last stored are shown.
QVariantMap spaceStatisticsToVariant(const QSharedPointer<CSpace>& space, bool webApi);
// The statistics of a pending invitation: its file count and size.
QVariantMap invitationStatisticsToVariant(const CInvitation& invitation);

// The status word of a member ("active", "kicked", ...; "unknown error" for
// a value this program does not know).
QString userStatusToString(int status);
// The rights object: the ten named right bits as booleans.
QVariantMap rightFlagsToVariant(CRightMap::ERightFlags rights);
// The six permission levels, each before those containing it:
// {"id": word, "name": display name, "rights": rights object}.
QVariantList permissionLevelsToVariant();

// One file or folder of a Space as the web GUI sees it; an empty map (and a
// logged assertion) for an invalid record.
QVariant filetoWebVariant(const CDBFile& file);
// The web file JSON plus what the shell extension and the mount process need
// about the local copy ("isOfflineAvailable", "isInFileSystem",
// "hasInvalidPathOrName"); a request under "/web/" (webApi) gets none of it.
QVariant filetoApiVariant(const CDBFile& file, bool webApi);
// filetoApiVariant of each file, with the recent versions of all of them
// looked up together.
QVariantList filestoApiVariants(const QList<CDBFile>& files, bool webApi);
// Which entries of the files' Spaces carry a kept unsent change, read once
// for a listing that is made in slices.
class CUnsentOfListing
{
public:
    static CUnsentOfListing read(const QList<CDBFile>& files);
    QSharedPointer<const QHash<quint32, refusedOwnVersions::CUnsentEntries>> m_Spaces;
};
// The same for a slice of such a listing.
QVariantList filestoApiVariants(const QList<CDBFile>& files, bool webApi, const CUnsentOfListing& unsent);
// The file's ID alone, for replies that list IDs.
QVariant fileIdTovariant(const CDBFile& file);
// One version of a file.
QVariantMap versionToVariant(const CDBVersion& version);
// The public link of a published version (its global ID given), with the
// key of an encrypted publication in the query item "k", which the host's
// page reads; empty when the host gives no link. Never log it.
QString publicUrlOfVersion(const CSpace& space, const CDBPublishedVersion& published,
                           const QByteArray& versionGlobalId);
// Adds the sizes of the recent versions of the files at and below the entry
// to *size and their number to *count; folders themselves are not counted.
// The caller sets both to 0 first.
void getFolderSizeInfo(const CDBFile& entry, long long* size, int* count);
