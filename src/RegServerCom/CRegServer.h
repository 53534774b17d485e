// The registration client: the current account's registration data, made on
// the kernel thread at boot and reached through CKernel::sRegServer(). It
// answers the account seams of the lower subsystems (the super PIN's
// account, the thin login account, the network state's registration half)
// from its records.
//
// What lies here so far is what the transport and the records need; the
// commands, the login status and the background tasks come with the client.
#pragma once

#include "RegServerCom/CRegistrationData.h"
#include "core/CRightMap.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSingleton.h"

#include <QDateTime>
#include <QString>

#include <functional>

class CRegServer : public CRegistrationData, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CRegServer)

public:
    using RestoreHook = std::function<void(const QString& regServerName)>;

    bool isRegistrationBooted() const override;
    bool loadRegDataFromQuery(CDBQuery& query, CPhrase& phrase) override;

    // Sets the key store's pass phrase and imports a key file dropped into
    // the home folder.
    static bool importDUDEKeyFromFile();
    // The host name of this computer, or "No Name".
    static QString getDeviceName();
    static void getLocalDeviceDetails(CSettings::DevCat& category, QString& deviceName, QString& platform);

    // A request found the server URL unusable: for the account's own server
    // a new server list is asked for.
    void restoreRegServerUrl(const QString& regServerName);
    // Watches the requests for a new URL (tests; the rebalancing task).
    static void setRestoreHook(RestoreHook hook);

    // ---- Invitations
    // The value as it stands, or its encryption as lower-case hexadecimal
    // text: under the account's shared secret (empty text without one) or
    // under the password when one is given.
    QString conditionalEncrypt(bool useSharedSecret, const QString& password, const QString& value) const;
    // The invitation elements of the Space, handed to the armoured framing;
    // false when there is no such Space.
    bool prepareInvitationMessages(unsigned spaceID, const QDateTime& inviteTime, const QString& password,
                                   const QString& comment, CRightMap::ERightFlags rights, bool useOriginalName,
                                   QString& document);
    // Wraps the invitation elements into the armoured invitation document.
    // The framing comes with the registration client's message handling;
    // until then the elements are handed back as they are, or to the hook.
    void createInvitationDocument(const QString& xml, QString& document);
    using InvitationDocumentHook = std::function<void(const QString& xml, QString& document)>;
    static void setInvitationDocumentHook(InvitationDocumentHook hook);

    // The network state asks this client whether registration has booted and
    // for the user name.
    void installNetworkStateServices();
    // The ping request to the account's ping URL, as the network state
    // sends it: -2000 when no answer came.
    int pingAccountServer();

protected:
    CRegServer();
    ~CRegServer() override;

protected:
    void gatesChanged() override;

private:
    void installAccountSeams();
};
