// Fuzzes the readers of what other members write: the invitation elements of
// a received invitation (every getter, and the opening of a password
// invitation with "pw") and the public profile "<puddata>", which is packed
// again and must read back the same.
// Seeds: a plain and a password invitation, a profile.
//   build/test/fuzz/fuzz_invitation_read -max_total_time=600 fuzz/corpus/invitation_read
#include "FuzzSupport.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CPublicUserData.h"
#include "cryptography/CSAES.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace {

void readInvitation(const QString& xml)
{
    CInvitation invitation;
    const bool complete = invitation.setInvitationDetails(xml);
    (void)invitation.getSpaceName();
    (void)invitation.getSpaceGlobalID();
    (void)invitation.getInvitor();
    (void)invitation.getInvitorDisplayName();
    (void)invitation.getRegServerName();
    (void)invitation.getInvitationTime();
    (void)invitation.getComment();
    (void)invitation.getFileCount();
    (void)invitation.getSize();
    (void)invitation.getOwnerName();
    (void)invitation.getLogPageSize();
    (void)invitation.getServerFlags();
    (void)invitation.getCreationTime();
    (void)invitation.getVersionCount();
    (void)invitation.getSpaceOrigName();
    (void)invitation.getGlobalServerID();
    (void)invitation.getCreatorUserName();
    (void)invitation.getCreatorRegServer();
    const int type = invitation.getType();
    const QString url = invitation.getSpaceUrl();
    const bool opened = invitation.decryptMessage(QStringLiteral("pw"));
    // Only a password invitation changes, and only as a whole.
    if (type != 101)
        check(opened && invitation.getType() == type && invitation.getSpaceUrl() == url);
    else if (!opened)
        check(invitation.getType() == 101 && invitation.getSpaceUrl() == url);
    else
        check(invitation.getType() == 100);
    (void)complete;
}

void readProfile(const QString& xml)
{
    CPublicUserData profile;
    profile.unpackPublicUserData(xml);
    const QString packed = profile.packPublicUserData();
    CPublicUserData again;
    again.unpackPublicUserData(packed);
    check(again.packPublicUserData() == packed);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    const QByteArray stamp("fuzz_invitation_read");
    CSAES::aes_sead_openssl(stamp.constData(), stamp.size(), 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    readInvitation(xml);
    readProfile(xml);
    return 0;
}
