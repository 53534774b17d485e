#include "kernel/CSwitchBoard.h"

#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"
#include "misc/CPath.h"

#include <QCoreApplication>
#include <QThread>

KL_DEFINE_SINGLETON(CSwitchBoard, klSwitchBoard)

CSwitchBoard::CSwitchBoard()
{
    // Queued deliveries run in the thread the switchboard belongs to. Should
    // its first user be a worker that ends later, the relay would go quiet
    // for good; it belongs to the main thread whoever creates it.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && thread() != app->thread())
        moveToThread(app->thread());
    initialize();
}

CSwitchBoard::~CSwitchBoard()
{
    finalize();
}

bool CSwitchBoard::initialize()
{
    qRegisterMetaType<QNetworkProxy>("QNetworkProxy");
    qRegisterMetaType<CPhrase>("CPhrase");
    qRegisterMetaType<Qt::CursorShape>("Qt::CursorShape");
    qRegisterMetaType<CPath>("CPath");
    qRegisterMetaType<JulianDayRange>("JulianDayRange");
    qRegisterMetaType<CVersionIDList>("CVersionIDList");
    qRegisterMetaType<CSoftLock>("CSoftLock");
    // Under its short name and the name the delay signals are declared with.
    qRegisterMetaType<CDelayedEventManager::FileDelayType>("FileDelayType");
    qRegisterMetaType<CDelayedEventManager::FileDelayType>("CDelayedEventManager::FileDelayType");
    // Registered here, not at the end: the look-up results travel queued.
    qRegisterMetaType<CInviteMemberList>("CInviteMemberList");
    qRegisterMetaType<CDBFile>("CDBFile");
    qRegisterMetaType<CDBVersion>("CDBVersion");
    qRegisterMetaType<CDBInbox>("CDBInbox");
    qRegisterMetaType<CDBPublishedVersion>("CDBPublishedVersion");
    return true;
}

void CSwitchBoard::finalize()
{
}
