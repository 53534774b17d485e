// The server list's actions: adding and changing WebDAV and personal servers
// after a server test, removing one after a question, choosing the default
// server, importing and exporting access files, and asking a storage owner
// for more space. Checks run on the GUI thread, the work on FETCH, results
// come back through execCallback.
#include "models/CServerListModel.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CSendMessage.h"
#include "core/CServer.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "fs/CFileInfo.h"
#include "gui/COpenFileDialog.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CPath.h"
#include "models/CModelDataFetcherController.h"
#include "transfer/CServerTest.h"
#include "transfer/CTransferUrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <memory>

namespace {

enum class EServerRequestKind
{
    None,
    Create,
    UpdateByID,
    UpdateByGlobalID
};

CSpaceManager* serverActionSpaceManager()
{
    return CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
}

void showServerActionAlert(const QString& title, const QString& text)
{
    CNativeAlertManager::instance()->showAlertRequest(title, text, CNativeButtonDialog::Ok,
                                                      CAlertRequest::Continuation());
}

// The stored password of the server being changed, for a page that sent
// none: the server record's, else (a server the list lacks) that of one of
// its Spaces. Only for the same host: a password goes to no host it was
// not given for.
QString storedServerPassword(EServerRequestKind kind, quint32 serverID, const QByteArray& globalID,
                             const QString& host)
{
    CSpaceManager* spaces = serverActionSpaceManager();
    if (!spaces)
        return QString();
    CTransferUrl stored;
    QSharedPointer<CServer> record =
        kind == EServerRequestKind::UpdateByID ? spaces->getServerById(serverID) : spaces->getServerByGlobalID(globalID);
    if (record) {
        const CServerUnlocker unlocker(record);
        stored = record->getServerURL();
    } else if (kind == EServerRequestKind::UpdateByGlobalID) {
        for (quint32 spaceID : spaces->getSpaceIDsByServerGlobalID(QString::fromLatin1(globalID))) {
            const CSpaceUnlockingPointer space(spaces->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__, __LINE__));
            if (space) {
                stored = space->getSpaceURL();
                break;
            }
        }
    }
    if (stored.getHost().compare(host, Qt::CaseInsensitive) != 0)
        return QString();
    return stored.getPassword();
}

} // namespace

// ---- URLs from the pages ----------------------------------------------------------------------

void CServerListModel::createOrUpdateWebDAVServer(QVariant var, QString userName, QString password, QString url,
                                                  QString startDir)
{
    CTransferUrl serverUrl;
    // Pasted from a browser or typed: both name the same folder.
    serverUrl.setTypedUrl(url);
    serverUrl.setScheme(serverUrl.getScheme(), CTransferUrl::eDAV);
    const QString user = userName.trimmed();
    if (!user.isEmpty())
        serverUrl.setUserName(user);
    if (!password.isEmpty())
        serverUrl.setPassword(password);
    CTransferPath path = serverUrl.getPath();
    path.appendDir(CTransferPath(QStringLiteral("/") + startDir));
    serverUrl.setPath(path);
    createOrUpdateServer(var, serverUrl);
}

void CServerListModel::createOrUpdatePersonalServer(QVariant var, QString password, QString host, uint port)
{
    CTransferUrl serverUrl;
    if (!host.contains(QStringLiteral("://"))) {
        serverUrl.setScheme(QStringLiteral("http"), CTransferUrl::eKLP);
        serverUrl.setHost(host.trimmed());
    } else {
        serverUrl.setUrl(host);
        serverUrl.setScheme(serverUrl.getScheme(), CTransferUrl::eKLP);
    }
    // A host typed wrongly leaves none: the address is then refused as a
    // whole below, and has no place for a port.
    if (!serverUrl.getHost().isEmpty())
        serverUrl.setPort(int(port));
    serverUrl.setPassword(password);
    createOrUpdateServer(var, serverUrl);
}

// ---- Create or update after a test ------------------------------------------------------------

void CServerListModel::createOrUpdateServer(QVariant var, const CTransferUrl& url)
{
    EServerRequestKind kind = EServerRequestKind::None;
    QString name;
    quint32 serverID = 0;
    QByteArray globalID;
    switch (int(var.type())) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        kind = EServerRequestKind::UpdateByID;
        serverID = var.toUInt();
        if (!serverID) {
            klPrintAssert("serverID", __FILE__, __LINE__);
            return;
        }
        break;
    case QMetaType::QString:
        kind = EServerRequestKind::Create;
        name = var.toString();
        if (name.isEmpty()) {
            klPrintAssert("!serverName.isEmpty()", __FILE__, __LINE__);
            return;
        }
        break;
    case QMetaType::QByteArray:
        kind = EServerRequestKind::UpdateByGlobalID;
        globalID = var.toByteArray();
        if (globalID.isEmpty()) {
            klPrintAssert("!serverGlobalID.isEmpty()", __FILE__, __LINE__);
            return;
        }
        break;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return;
    }
    // The address is what a person typed: one that names no server is said
    // to be so, rather than tested, whose failure would blame the network
    // or the password.
    if (!url.isValid() || url.getHost().isEmpty()) {
        KL_WARNING << "Server address refused:" << url.toLogString();
        const QString reason = tr("The server address is not valid.");
        if (kind == EServerRequestKind::Create)
            showServerActionAlert(tr("Error creating Server"), tr("Failed to create server:\n%1").arg(reason));
        else
            showServerActionAlert(tr("Error updating Server"), tr("Failed to update server:\n%1").arg(reason));
        return;
    }
    if (url.getType() != CTransferUrl::eDAV && url.getType() != CTransferUrl::eKLP) {
        klPrintAssert("(url.getType() == CTransferUrl::eDAV) || (url.getType() == CTransferUrl::eKLP)", __FILE__,
                      __LINE__);
        return;
    }
    // One test at a time: its result decides what is stored, and a second
    // one would lower the flag with the first result.
    if (m_ServerTestRunning) {
        KL_WARNING << "A server test is already running; request for" << url.toLogString() << "refused";
        return;
    }
    CSpaceManager* spaces = serverActionSpaceManager();
    if (!spaces)
        return;
    if (kind == EServerRequestKind::Create) {
        if (QSharedPointer<CServer> existing = spaces->getServerByName(name)) {
            existing->unlockServer();
            showServerActionAlert(tr("Error creating Server"), tr("A server with this name already exists."));
            return;
        }
    }
    CTransferUrl testedUrl = url;
    if (kind != EServerRequestKind::Create && testedUrl.getPassword().isEmpty()) {
        const QString stored = storedServerPassword(kind, serverID, globalID, testedUrl.getHost());
        if (!stored.isEmpty())
            testedUrl.setPassword(stored);
    }

    CServerTest* test = new CServerTest();
    test->setParent(this);
    setServerTestRunning(true);
    const QPointer<CServerListModel> model(this);
    auto handled = std::make_shared<bool>(false);
    const auto onFinished = [model, test, handled, kind, name, serverID, globalID, testedUrl]() {
        if (*handled)
            return;
        *handled = true;
        const bool passed = test->getStatus() == CServerTest::Passed;
        const QString error = test->getResultText();
        test->deleteLater();
        if (!model)
            return;
        model->setServerTestRunning(false);
        if (!passed) {
            if (kind == EServerRequestKind::Create)
                showServerActionAlert(tr("Error creating Server"), tr("Failed to create server:\n%1").arg(error));
            else
                showServerActionAlert(tr("Error updating Server"), tr("Failed to update server:\n%1").arg(error));
            return;
        }
        const QPointer<QObject> guard(model.data());
        CModelDataFetcherController::execAsync(guard, [model, guard, kind, name, serverID, globalID, testedUrl]() {
            CSpaceManager* manager = serverActionSpaceManager();
            if (!manager)
                return;
            switch (kind) {
            case EServerRequestKind::Create: {
                // The name may have been taken while the test ran.
                bool nameTaken = false;
                if (QSharedPointer<CServer> existing = manager->getServerByName(name)) {
                    existing->unlockServer();
                    nameTaken = true;
                }
                quint32 newID = 0;
                const bool created = !nameTaken && manager->createServer(newID, name, testedUrl, 800);
                CModelDataFetcherController::execCallback(guard, [model, nameTaken, created]() {
                    if (!model)
                        return;
                    if (nameTaken) {
                        showServerActionAlert(tr("Error creating Server"),
                                              tr("A server with this name already exists."));
                    } else if (created) {
                        model->refresh();
                        emit model->serverCreatedOrUpdated();
                    } else {
                        showServerActionAlert(tr("Error creating Server"), tr("Failed to create server"));
                    }
                });
                break;
            }
            case EServerRequestKind::UpdateByID: {
                bool updated = false;
                QSharedPointer<CServer> server = manager->getServerById(serverID);
                if (!server) {
                    klPrintAssert("server", __FILE__, __LINE__);
                    return;
                }
                {
                    const CServerUnlocker unlocker(server);
                    updated = server->setServerURL(testedUrl, true);
                }
                CModelDataFetcherController::execCallback(guard, [model, updated]() {
                    if (!model)
                        return;
                    if (updated) {
                        model->refresh();
                        emit model->serverCreatedOrUpdated();
                    } else {
                        showServerActionAlert(tr("Error updating Server"), tr("Failed to update server"));
                    }
                });
                break;
            }
            case EServerRequestKind::UpdateByGlobalID:
                if (manager->setServerAccessInSpaces(globalID, testedUrl, true, true)) {
                    manager->writeBackupFile();
                    // Announced from the model's own thread; the list has no
                    // row for such a server and is not refreshed.
                    CModelDataFetcherController::execCallback(guard, [model]() {
                        if (model)
                            emit model->serverCreatedOrUpdated();
                    });
                } else {
                    showServerActionAlert(tr("Error updating Server"), tr("Failed to update server"));
                }
                break;
            case EServerRequestKind::None:
                break;
            }
        });
    };
    if (!connect(test, &CServerTest::testFinished, this, onFinished, Qt::DirectConnection))
        klPrintAssert("connect_result", __FILE__, __LINE__);
    test->startTest(testedUrl, kind == EServerRequestKind::UpdateByGlobalID && testedUrl.getType() == CTransferUrl::eKLP);
}

// ---- Remove -------------------------------------------------------------------------------------

void CServerListModel::deleteServer(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    CAlertRequest request;
    request.setTitle(tr("Remove Server"));
    request.setText(QCoreApplication::translate("CServerListModel",
                                                "The server access parameters will be deleted. Spaces on the server "
                                                "will not be affected.\nDo you wish to remove this server?",
                                                "SPACEFOLDER"));
    request.setButtons(CNativeButtonDialog::StandardButtons(CNativeButtonDialog::Remove) | CNativeButtonDialog::Cancel);
    request.setKey(item.value(ServerID));
    const QPointer<CServerListModel> model(this);
    request.setContinuation([model](const CAlertResponse& response) {
        if (model)
            model->onDeleteServerConfirmation(response);
    });
    CNativeAlertManager::instance()->showAlert(request);
}

void CServerListModel::onDeleteServerConfirmation(CAlertResponse response)
{
    if (response.button() != CNativeButtonDialog::Remove)
        return;
    if (response.key().isNull() || !response.key().isValid()) {
        klPrintAssert("!response.key().isNull() && response.key().isValid()", __FILE__, __LINE__);
        return;
    }
    bool ok = false;
    const quint32 serverID = response.key().toUInt(&ok);
    if (!ok || !serverID) {
        klPrintAssert("ok && serverID", __FILE__, __LINE__);
        return;
    }
    const QPointer<QObject> guard(this);
    const QPointer<CServerListModel> model(this);
    CModelDataFetcherController::execAsync(guard, [guard, model, serverID]() {
        CSpaceManager* manager = serverActionSpaceManager();
        const quint32 addressID =
            CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance()->getSelf().getID() : 0;
        const bool deleted = manager && manager->deleteServer(serverID, addressID);
        CModelDataFetcherController::execCallback(guard, [model, deleted]() {
            if (!model)
                return;
            if (deleted)
                model->refresh();
            else
                showServerActionAlert(tr("Error deleting server"), tr("Failed to delete server"));
        });
    });
}

// ---- Default server -----------------------------------------------------------------------------

bool CServerListModel::setDefaultServer(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return false;
    }
    if (!item.value(Enabled).toBool())
        return false;
    CSettings* settings = CSettings::exists() && !CSettings::isDestroyed() ? CSettings::instance() : nullptr;
    if (!settings || !settings->setDefaultServer(item.value(ServerName).toString(), true))
        return false;
    takeDefaultServerValues(item);
    refresh();
    return true;
}

// ---- Access files -------------------------------------------------------------------------------

QString CServerListModel::chooseAccessFile()
{
    // A server's access file comes as a person was handed it (by mail, on a
    // stick), under any name: every file is offered.
    return COpenFileDialog::getOpenFileName(tr("Import Server Access File"), QDir::homePath(), QString());
}

void CServerListModel::importServer(QString fileName)
{
    if (fileName.isEmpty()) {
        klPrintAssert("!fileName.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const QPointer<QObject> guard(this);
    const QPointer<CServerListModel> model(this);
    CModelDataFetcherController::execAsync(guard, [guard, model, fileName]() {
        CSpaceManager* manager = serverActionSpaceManager();
        QString name = CFileInfo(fileName, false).completeBaseName();
        if (manager && manager->createServerFromFile(CPath(fileName), name)) {
            CModelDataFetcherController::execCallback(guard, [model]() {
                if (model)
                    model->refresh();
            });
            return;
        }
        showServerActionAlert(tr("Error"), tr("Import server access information from file '%1' failed.")
                                               .arg(CPath(fileName).absolutePathAndName(false, true)));
    });
}

void CServerListModel::exportServer(uint id, QString filePathAndName, bool asCompanyDepot)
{
    if (!id) {
        klPrintAssert("id", __FILE__, __LINE__);
        return;
    }
    CModelDataFetcherController::execAsync(this, [id, filePathAndName, asCompanyDepot]() {
        CSpaceManager* manager = serverActionSpaceManager();
        bool exported = false;
        if (QSharedPointer<CServer> server = manager ? manager->getServerById(id) : QSharedPointer<CServer>()) {
            const CServerUnlocker unlocker(server);
            exported = server->exportDataToFile(CPath(filePathAndName), asCompanyDepot);
        }
        if (!exported)
            showServerActionAlert(tr("Error"), tr("Export server access information to file '%1' failed.")
                                                   .arg(CPath(filePathAndName).absolutePathAndName(false, true)));
    });
}

// ---- More storage -------------------------------------------------------------------------------

void CServerListModel::informDepotOwner(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const quint32 serverID = item.value(ServerID).toUInt();
    CModelDataFetcherController::execAsync(this, [serverID]() {
        CSpaceManager* manager = serverActionSpaceManager();
        QSharedPointer<CServer> server = manager ? manager->getServerById(serverID) : QSharedPointer<CServer>();
        if (server.isNull()) {
            klPrintAssert("(!server.isNull())", __FILE__, __LINE__);
            return;
        }
        const CServerUnlocker unlocker(server);
        const CTransferUrl url = server->getServerURL();
        if (url.getType() != CTransferUrl::eKL2) {
            klPrintAssert("false", __FILE__, __LINE__);
            return;
        }
        // The receiver is the record's owner, never a name the page sent,
        // and only someone else's storage is asked for.
        const QString owner = server->getOwnerName();
        if (!mayInformOwner(url, owner, ALoginAccount::current()->getRegUserName())) {
            klPrintAssert("CanInformOwner", __FILE__, __LINE__);
            return;
        }
        informCloudDepotOwner(owner, false, QString::number(server->getRepositoryID()), url.getHost(), 0);
    });
}

bool CServerListModel::informCloudDepotOwner(const QString& owner, bool forSpace, const QString& idText,
                                             const QString& host, uint localSpaceID)
{
    const QString sender = ALoginAccount::current()->getDisplayName(true);
    QString text;
    if (forSpace) {
        if (!localSpaceID) {
            klPrintAssert("localSpaceID", __FILE__, __LINE__);
            return false;
        }
        CSpaceManager* manager = serverActionSpaceManager();
        QString spaceName;
        {
            const CSpaceUnlockingPointer space(
                manager ? manager->debug_getSpace(localSpaceID, CSpace::LK_Read, __FILE__, __LINE__)
                        : QSharedPointer<CSpace>());
            if (!space) {
                klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
                return false;
            }
            spaceName = space->getOrignalName();
        }
        text = QCoreApplication::translate("CServerListModel",
                                           "User '%1' wishes to inform you that the storage for the Space '%2' "
                                           "(Space ID %3) on server '%4' needs to be increased.",
                                           "SPACEFOLDER")
                   .arg(sender, spaceName, idText, host);
    } else {
        text = tr("User '%1' wishes to inform you that the storage for the repository (repository ID %2) on server "
                  "'%3' needs to be increased.")
                   .arg(sender, idText, host);
    }
    const bool queued = CSendMessage::sendEmail(CSendMessage::NT_StorageRequest, localSpaceID, 0, 0, 0,
                                                tr("Increase storage"), text, QStringList{owner}, true);
    if (queued)
        showServerActionAlert(tr("Info"), tr("Informed owner via email to increase storage."));
    else
        showServerActionAlert(tr("Error"), tr("The request to increase the storage could not be sent."));
    return queued;
}
