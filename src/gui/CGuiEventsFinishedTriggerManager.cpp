#include "gui/CGuiEventsFinishedTriggerManager.h"

#include "app/CFileBrowser.h"
#include "gui/CDialogManagerHolder.h"
#include "gui/CFileVersionOpen.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

#include <QCoreApplication>
#include <QMutexLocker>

CGuiEventsFinishedOpenFileTrigger::CGuiEventsFinishedOpenFileTrigger(const CPath& pathAndName, unsigned int spaceID,
                                                                     unsigned int versionID, bool readOnly)
    : m_PathAndName(pathAndName), m_SpaceID(spaceID), m_VersionID(versionID), m_ReadOnly(readOnly)
{
}

void CGuiEventsFinishedOpenFileTrigger::execute()
{
    bool setOpenTime = false;
    bool askConfirmRead = false;
    CFileVersionOpen::readConfirmationFlags(m_SpaceID, setOpenTime, askConfirmRead);
    CFileVersionOpen(m_PathAndName, m_VersionID).open(m_ReadOnly, setOpenTime, askConfirmRead);
}

void CGuiEventsFinishedOpenFileWithApplicationTrigger::execute()
{
    bool setOpenTime = false;
    bool askConfirmRead = false;
    CFileVersionOpen::readConfirmationFlags(m_SpaceID, setOpenTime, askConfirmRead);
    CFileVersionOpen(m_PathAndName, m_VersionID).openWithApplication(QString(), m_ReadOnly, setOpenTime, askConfirmRead);
}

CGuiEventsFinishedShowInFileSystemTrigger::CGuiEventsFinishedShowInFileSystemTrigger(const QList<CPath>& paths)
    : m_Paths(paths)
{
}

void CGuiEventsFinishedShowInFileSystemTrigger::execute()
{
    CFileBrowser browser;
    for (const CPath& path : qAsConst(m_Paths))
        browser.revealInFileSystem(path);
}

namespace {

CDialogManagerHolder<CGuiEventsFinishedTriggerManager, CGuiEventsFinishedTriggerManagerSingleton>
    g_GuiEventsFinishedTriggerManagerHolder;

} // namespace

CGuiEventsFinishedTriggerManager::CGuiEventsFinishedTriggerManager()
{
    // Queued: the reports run the triggers from the event loop, never inside
    // whoever emitted them.
    CSwitchBoard* board = CSwitchBoard::instance();
    bool ok = board && connect(board, &CSwitchBoard::doGuiEventGroupProcessingFinished, this,
                               &CGuiEventsFinishedTriggerManager::onGuiEventGroupProcessingFinished,
                               Qt::QueuedConnection);
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    ok = board && connect(board, &CSwitchBoard::fileUnpurged, this, &CGuiEventsFinishedTriggerManager::onFileUnpurged,
                          Qt::QueuedConnection);
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CGuiEventsFinishedTriggerManager::~CGuiEventsFinishedTriggerManager() = default;

CGuiEventsFinishedTriggerManagerSingleton::~CGuiEventsFinishedTriggerManagerSingleton() = default;

CGuiEventsFinishedTriggerManager* CGuiEventsFinishedTriggerManager::instance()
{
    return g_GuiEventsFinishedTriggerManagerHolder.instance();
}

bool CGuiEventsFinishedTriggerManager::exists()
{
    return g_GuiEventsFinishedTriggerManagerHolder.exists();
}

bool CGuiEventsFinishedTriggerManager::isDestroyed()
{
    return g_GuiEventsFinishedTriggerManagerHolder.isDestroyed();
}

void CGuiEventsFinishedTriggerManager::release()
{
    g_GuiEventsFinishedTriggerManagerHolder.release();
}

void CGuiEventsFinishedTriggerManager::addTrigger(const QByteArray& eventGroupGlobalID,
                                                  const QSharedPointer<CGuiEventsFinishedTrigger>& trigger)
{
    if (eventGroupGlobalID.isEmpty())
        klPrintAssert("!eventGroupGlobalID.isEmpty()", __FILE__, __LINE__);
    QMutexLocker lock(&m_Mutex);
    m_Triggers[eventGroupGlobalID].append(trigger);
}

void CGuiEventsFinishedTriggerManager::addFileOpenTrigger(const QByteArray& fileGlobalID, FileOpenMode mode)
{
    if (fileGlobalID.isEmpty())
        klPrintAssert("!fileGlobalID.isEmpty()", __FILE__, __LINE__);
    QMutexLocker lock(&m_Mutex);
    m_FileOpenModes.insert(fileGlobalID, mode);
}

void CGuiEventsFinishedTriggerManager::removeFileOpenTrigger(const QByteArray& fileGlobalID)
{
    QMutexLocker lock(&m_Mutex);
    m_FileOpenModes.remove(fileGlobalID);
}

bool CGuiEventsFinishedTriggerManager::hasFileOpenTrigger(const QByteArray& fileGlobalID) const
{
    QMutexLocker lock(&m_Mutex);
    return m_FileOpenModes.contains(fileGlobalID);
}

bool CGuiEventsFinishedTriggerManager::hasTriggers(const QByteArray& eventGroupGlobalID) const
{
    QMutexLocker lock(&m_Mutex);
    return m_Triggers.contains(eventGroupGlobalID);
}

void CGuiEventsFinishedTriggerManager::onGuiEventGroupProcessingFinished(const QByteArray& eventGroupGlobalID,
                                                                         bool result)
{
    if (eventGroupGlobalID.isEmpty())
        klPrintAssert("!eventGroupGlobalID.isEmpty()", __FILE__, __LINE__);
    QList<QSharedPointer<CGuiEventsFinishedTrigger>> triggers;
    {
        QMutexLocker lock(&m_Mutex);
        triggers = m_Triggers.take(eventGroupGlobalID);
    }
    // Run outside the lock: a trigger may register the next one.
    if (!result)
        return;
    for (const QSharedPointer<CGuiEventsFinishedTrigger>& trigger : triggers) {
        if (trigger)
            trigger->execute();
    }
}

void CGuiEventsFinishedTriggerManager::onFileUnpurged(const CDBFile& file, const CPath& fileSystemPathAndName)
{
    if (!file.isValid())
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
    if (fileSystemPathAndName.isEmpty())
        klPrintAssert("!fileSystemPathAndName.isEmpty()", __FILE__, __LINE__);
    FileOpenMode mode = FileOpenDefault;
    {
        QMutexLocker lock(&m_Mutex);
        const auto found = m_FileOpenModes.constFind(file.getGlobalID());
        if (found == m_FileOpenModes.constEnd())
            return;
        mode = found.value();
        m_FileOpenModes.erase(m_FileOpenModes.find(file.getGlobalID()));
    }
    bool setOpenTime = false;
    bool askConfirmRead = false;
    CFileVersionOpen::readConfirmationFlags(file.getSpaceID(), setOpenTime, askConfirmRead);
    CFileVersionOpen job(fileSystemPathAndName, file.getCurrentVersionIDInFS());
    if (mode == FileOpenWithApplication)
        job.openWithApplication(QString(), false, setOpenTime, askConfirmRead);
    else
        job.open(false, setOpenTime, askConfirmRead);
}
