#include "RegServerCom/CWipeOutTask.h"

#include "kernel/CGlobal.h"

#include <QMutex>

namespace {

QMutex s_HandlerMutex;
CWipeOutTask::Handler s_Handler;

} // namespace

void CWipeOutTask::processWipeOut(unsigned int registrationID)
{
    Handler handler;
    {
        QMutexLocker lock(&s_HandlerMutex);
        handler = s_Handler;
    }
    if (handler)
        handler(registrationID);
    else
        KL_INFO << "Registration" << registrationID << "waits for its wipe-out";
}

void CWipeOutTask::setHandler(Handler handler)
{
    QMutexLocker lock(&s_HandlerMutex);
    s_Handler = std::move(handler);
}
