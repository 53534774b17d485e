#include "models/CTransferActivityListModel.h"

#include "RegServerCom/CRegServer.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSwitchBoard.h"
#include "models/CActivityListModel.h"
#include "models/CTransferListModel.h"

#include <QQmlEngine>

CTransferActivityListModel::CTransferActivityListModel(bool initOnDataModelsInitialized,
                                                       CAbstractListModel::SortSettingsID sortSettingsID,
                                                       QObject* parent)
    : CSectionListModel({new CTransferListModel(sortSettingsID, QStringLiteral("transfer")),
                         new CActivityListModel(sortSettingsID, QStringLiteral("activity"))},
                        parent)
{
    CActivityListModel* activities = activityListModel();
    CTransferListModel* transfers = transferListModel();
    bool connect_result = true;
    const auto pass = [this, &connect_result](auto* sender, auto signal, auto own) {
        connect_result = connect(sender, signal, this, own) && connect_result;
    };
    if (activities) {
        using A = CActivityListModel;
        using T = CTransferActivityListModel;
        pass(activities, &A::newActivitiesCountChanged, &T::newActivitiesCountChanged);
        pass(activities, &A::minActivityViewDateTimeChanged, &T::minActivityViewDateTimeChanged);
        pass(activities, &A::maxActivityViewDateTimeChanged, &T::maxActivityViewDateTimeChanged);
        pass(activities, &A::minActivityDateTimeChanged, &T::minActivityDateTimeChanged);
        pass(activities, &A::activityResultCountChanged, &T::activityResultCountChanged);
        // Mode and Space are announced by the activity section only; the
        // transfer section's own signals are not passed on.
        pass(activities, &A::modeChanged, &T::modeChanged);
        pass(activities, &A::spaceIDChanged, &T::spaceIDChanged);
        pass(activities, &A::spaceNameChanged, &T::spaceNameChanged);
        pass(activities, &A::userIDChanged, &T::userIDChanged);
        pass(activities, &A::addressIDChanged, &T::addressIDChanged);
        pass(activities, &A::fileIDChanged, &T::fileIDChanged);
        pass(activities, &A::filePathChanged, &T::filePathChanged);
        pass(activities, &A::fileNameChanged, &T::fileNameChanged);
        pass(activities, &A::showUser, &T::showUser);
        pass(activities, &A::showAddress, &T::showAddress);
        pass(activities, &A::showSpaceComment, &T::showSpaceComment);
        pass(activities, &A::showSpaceInfo, &T::showSpaceInfo);
        pass(activities, &A::showFileVersionComment, &T::showFileVersionComment);
        pass(activities, &A::showFileVersion, &T::showFileVersion);
        pass(activities, &A::showFileVersionInformation, &T::showFileVersionInformation);
        pass(activities, &A::showProfile, &T::showProfile);
        pass(activities, &A::showSettings, &T::showSettings);
    }
    if (transfers) {
        pass(transfers, &CTransferListModel::showFileVersion, &CTransferActivityListModel::showFileVersion);
        pass(transfers, &CTransferListModel::showMissingFiles, &CTransferActivityListModel::showMissingFiles);
        pass(transfers, &CTransferListModel::showUnconfirmedOrDelayedUploadFiles,
             &CTransferActivityListModel::showUnconfirmedOrDelayedUploadFiles);
    }
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        using T = CTransferActivityListModel;
        pass(board, &CSwitchBoard::doRegistrationStatusChanged, &T::updateWaitsForLogin);
        pass(board, &CSwitchBoard::doSpaceManagerInitialized, &T::updateWaitsForLogin);
    }
    updateWaitsForLogin();
    if (initOnDataModelsInitialized) {
        CSwitchBoard* board = CSwitchBoard::instance();
        connect_result = board && connect(board, &CSwitchBoard::initializeDataModels, this,
                                          &CTransferActivityListModel::init) &&
                         connect_result;
    }
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CTransferActivityListModel::~CTransferActivityListModel() = default;

void CTransferActivityListModel::registerQmlTypes()
{
    CTransferListModel::registerQmlTypes();
    qRegisterMetaType<CTransferActivityListModel::SectionIndex>("CTransferActivityListModel::SectionIndex");
    qmlRegisterUncreatableType<CTransferActivityListModel>(
        "com.keldarine.transferactivitylistmodel", 1, 0, "CTransferActivityListModel",
        QStringLiteral("Error! Can't create type CTransferActivityListModel!"));
}

quint32 CTransferActivityListModel::getSpaceRootFileID(quint32 spaceID)
{
    CSpaceManager* spaces = spaceID != 0 ? CKernel::sSpaceManager() : nullptr;
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    return space ? space->getLocalSpaceRootFileID() : 0;
}

CTransferListModel* CTransferActivityListModel::transferListModel() const
{
    return qobject_cast<CTransferListModel*>(sectionAt(TransferModelIndex));
}

CActivityListModel* CTransferActivityListModel::activityListModel() const
{
    return qobject_cast<CActivityListModel*>(sectionAt(ActivityModelIndex));
}

// ---- Initialising and refreshing -------------------------------------------------------------------

void CTransferActivityListModel::init()
{
    if (m_Initialized) {
        refresh();
        return;
    }
    m_Initialized = true;
    CSectionListModel::init();
}

void CTransferActivityListModel::refresh()
{
    // The Space panel's list is made without the switchboard's start: its
    // first refresh initialises it, so that its transfers follow progress
    // and counts and its activities the date and clock.
    if (!m_Initialized) {
        init();
        return;
    }
    if (CTransferListModel* transfers = transferListModel())
        transfers->refresh();
    if (CActivityListModel* activities = activityListModel())
        activities->refresh();
}

void CTransferActivityListModel::refreshThrottled()
{
    if (!m_Initialized) {
        init();
        return;
    }
    if (CTransferListModel* transfers = transferListModel())
        transfers->refreshThrottled();
    if (CActivityListModel* activities = activityListModel())
        activities->refreshThrottled();
}

void CTransferActivityListModel::updateWaitsForLogin()
{
    CSpaceManager* spaces =
        CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
    // Never made here: a list made before the account knows no login yet.
    CRegServer* account = CRegServer::exists() && !CRegServer::isDestroyed() ? CRegServer::instance() : nullptr;
    const bool waits = !(spaces && spaces->spacesRead()) && account &&
                       account->getRegistrationStatus() == CRegServer::S_PasswordWrong;
    if (waits == m_WaitsForLogin)
        return;
    m_WaitsForLogin = waits;
    emit waitsForLoginChanged(waits);
}

// ---- Mode and Space ------------------------------------------------------------------------------

CTransferActivityListModel::Mode CTransferActivityListModel::mode() const
{
    CActivityListModel* activities = activityListModel();
    CTransferListModel* transfers = transferListModel();
    if (!activities || !transfers)
        return Global;
    if (activities->mode() != transfers->mode())
        klPrintAssert("activityListModel()->mode() == transferListModel()->mode()", __FILE__, __LINE__);
    return activities->mode();
}

void CTransferActivityListModel::setMode(Mode mode)
{
    CActivityListModel* activities = activityListModel();
    CTransferListModel* transfers = transferListModel();
    if (!activities || !transfers)
        return;
    transfers->setMode(mode);
    activities->setMode(mode);
    if (activities->mode() != transfers->mode())
        klPrintAssert("activityListModel()->mode() == transferListModel()->mode()", __FILE__, __LINE__);
}

quint32 CTransferActivityListModel::spaceID() const
{
    CActivityListModel* activities = activityListModel();
    CTransferListModel* transfers = transferListModel();
    if (!activities || !transfers)
        return 0;
    if (activities->spaceID() != transfers->spaceID())
        klPrintAssert("activityListModel()->spaceID() == transferListModel()->spaceID()", __FILE__, __LINE__);
    return activities->spaceID();
}

void CTransferActivityListModel::setSpaceID(quint32 spaceID)
{
    CActivityListModel* activities = activityListModel();
    CTransferListModel* transfers = transferListModel();
    if (!activities || !transfers)
        return;
    transfers->setSpaceID(spaceID);
    activities->setSpaceID(spaceID);
    if (activities->spaceID() != transfers->spaceID())
        klPrintAssert("activityListModel()->spaceID() == transferListModel()->spaceID()", __FILE__, __LINE__);
}

// ---- The activity section's properties -------------------------------------------------------------

#define KL_ACTIVITY_SECTION_GET(type, name, fallback)                                                     \
    type CTransferActivityListModel::name() const                                                         \
    {                                                                                                     \
        CActivityListModel* activities = activityListModel();                                            \
        return activities ? activities->name() : fallback;                                                \
    }
#define KL_ACTIVITY_SECTION_SET(type, setter)                                                             \
    void CTransferActivityListModel::setter(type value)                                                   \
    {                                                                                                     \
        if (CActivityListModel* activities = activityListModel())                                        \
            activities->setter(value);                                                                    \
    }

KL_ACTIVITY_SECTION_GET(quint32, newActivitiesCount, 0)
KL_ACTIVITY_SECTION_GET(QDateTime, minActivityViewDateTime, QDateTime())
KL_ACTIVITY_SECTION_SET(const QDateTime&, setMinActivityViewDateTime)
KL_ACTIVITY_SECTION_GET(QDateTime, maxActivityViewDateTime, QDateTime())
KL_ACTIVITY_SECTION_SET(const QDateTime&, setMaxActivityViewDateTime)
KL_ACTIVITY_SECTION_GET(QDateTime, minActivityDateTime, QDateTime())
KL_ACTIVITY_SECTION_GET(QDateTime, maxActivityDateTime, QDateTime())
KL_ACTIVITY_SECTION_GET(quint32, activityResultCount, 0)
KL_ACTIVITY_SECTION_GET(QString, activityDateIntervalString, QString())
KL_ACTIVITY_SECTION_GET(QString, spaceName, QString())
KL_ACTIVITY_SECTION_SET(const QString&, setSpaceName)
KL_ACTIVITY_SECTION_GET(quint32, userID, 0)
KL_ACTIVITY_SECTION_SET(quint32, setUserID)
KL_ACTIVITY_SECTION_GET(quint32, addressID, 0)
KL_ACTIVITY_SECTION_SET(quint32, setAddressID)
KL_ACTIVITY_SECTION_GET(quint32, fileID, 0)
KL_ACTIVITY_SECTION_SET(quint32, setFileID)
KL_ACTIVITY_SECTION_GET(QString, filePath, QString())
KL_ACTIVITY_SECTION_SET(const QString&, setFilePath)
KL_ACTIVITY_SECTION_GET(QString, fileName, QString())
KL_ACTIVITY_SECTION_SET(const QString&, setFileName)

#undef KL_ACTIVITY_SECTION_GET
#undef KL_ACTIVITY_SECTION_SET

// ---- Row actions -----------------------------------------------------------------------------------

void CTransferActivityListModel::updateLastViewTime()
{
    if (CActivityListModel* activities = activityListModel())
        activities->updateLastViewTime();
}

void CTransferActivityListModel::activityClicked(SectionIndex sectionIndex, CModelData item)
{
    if (sectionIndex == TransferModelIndex) {
        if (CTransferListModel* transfers = transferListModel())
            transfers->activityClicked(item);
    } else if (sectionIndex == ActivityModelIndex) {
        if (CActivityListModel* activities = activityListModel())
            activities->activityClicked(item);
    }
}

void CTransferActivityListModel::activityOpened(SectionIndex sectionIndex, CModelData item)
{
    if (sectionIndex == TransferModelIndex) {
        if (CTransferListModel* transfers = transferListModel())
            transfers->activityOpened(item);
    } else if (sectionIndex == ActivityModelIndex) {
        if (CActivityListModel* activities = activityListModel())
            activities->activityOpened(item);
    }
    // The list keeps the opened row in view after the next fetch.
    setCurrentSectionIndex(sectionIndex);
    setcurrentID(item.value(ID));
}

void CTransferActivityListModel::activityClosed(SectionIndex sectionIndex, CModelData item)
{
    if (sectionIndex == TransferModelIndex) {
        if (CTransferListModel* transfers = transferListModel())
            transfers->activityClosed(item);
    } else if (sectionIndex == ActivityModelIndex) {
        if (CActivityListModel* activities = activityListModel())
            activities->activityClosed(item);
    }
}

void CTransferActivityListModel::resetActivityViewInterval(SectionIndex sectionIndex)
{
    if (sectionIndex != ActivityModelIndex)
        return;
    if (CActivityListModel* activities = activityListModel())
        activities->resetActivityViewInterval();
}

void CTransferActivityListModel::cancelTransfer(SectionIndex sectionIndex, CModelData item)
{
    CTransferListModel* transfers = sectionIndex == TransferModelIndex ? transferListModel() : nullptr;
    if (transfers)
        transfers->cancelTransfer(item);
}

void CTransferActivityListModel::pauseTransfer(SectionIndex sectionIndex, CModelData item)
{
    CTransferListModel* transfers = sectionIndex == TransferModelIndex ? transferListModel() : nullptr;
    if (transfers)
        transfers->pauseTransfer(item);
}

void CTransferActivityListModel::resumeTransfer(SectionIndex sectionIndex, CModelData item)
{
    CTransferListModel* transfers = sectionIndex == TransferModelIndex ? transferListModel() : nullptr;
    if (transfers)
        transfers->resumeTransfer(item);
}

void CTransferActivityListModel::exportSpaceActivities(quint32 spaceID, const QString& spaceName,
                                                       const QDateTime& spaceCreationTime)
{
    if (CActivityListModel* activities = activityListModel())
        activities->exportSpaceActivities(spaceID, spaceName, spaceCreationTime);
}

// ---- Order -----------------------------------------------------------------------------------------

void CTransferActivityListModel::sort(CAbstractListModel::SortType sortType, bool updateSortSettings)
{
    if (CActivityListModel* activities = activityListModel())
        activities->sort(sortType, updateSortSettings);
}

CAbstractListModel::SortType CTransferActivityListModel::getSortType() const
{
    CActivityListModel* activities = activityListModel();
    return activities ? activities->getSortType() : AlphabeticalAsc;
}
