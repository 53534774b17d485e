// The world of the name and lock tests: Space 3 of alice (this
// installation's own member, with every right) with its folder on disk in a
// temporary folder, entries written to tbl_file (and created on disk where
// they are local), rows built from those records with the role values the
// row contents give them, and a file list of a folder showing such rows.
// What an action changed is read from the Space (its queued GUI events, its
// locks, what its synchroniser applied) and from the database.
#pragma once

#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "events/CEvent.h"
#include "models/CFileListModel.h"
#include "sync/CGuiEventManager.h"
#include "sync/CSynchronizerTask.h"

#include "support/CTaskRunOnce.h"

#include "support/CTestSpaces.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

class CFileRowWorld
{
public:
    static constexpr quint32 kSpaceID = 3;

    explicit CFileRowWorld(QVariantHash spaceColumns = QVariantHash())
    {
        spaceColumns.insert(QStringLiteral("SpaceRoot"), spaceRoot());
        m_Valid = m_Disk.isValid() && QDir().mkpath(spaceRoot()) && m_Spaces.isValid() &&
                  m_Spaces.addSpace(kSpaceID, spaceColumns) &&
                  m_Spaces.addLocalMember(kSpaceID, 10, QStringLiteral("alice"), 0x7FF);
        m_RootFileID = m_Valid ? insertEntry("ROOT", QStringLiteral(""), QStringLiteral("/"), 1 | 4) : 0;
        m_Spaces.reload();
        m_Valid = m_Valid && m_RootFileID != 0 && space() && space()->getLocalSpaceRootFileID() == m_RootFileID;
    }

    bool isValid() const { return m_Valid; }
    CTestSpaces& spaces() { return m_Spaces; }
    QSharedPointer<CSpace> space() const { return m_Spaces.space(kSpaceID); }
    unsigned int rootFileID() const { return m_RootFileID; }
    QString spaceRoot() const { return m_Disk.path() + QStringLiteral("/space3"); }

    // An entry in the folder `path` ("/" or "/docs/"), on disk as well
    // unless trashed; its global ID is "G-" and the name.
    unsigned int addEntry(const QString& path, const QString& name, bool directory, bool trashed = false)
    {
        const quint32 flags = (directory ? 1 : 0) | (trashed ? 2 : 0) | 4;
        const unsigned int id = insertEntry(QByteArray("G-") + name.toUtf8(), path, name, flags);
        if (id == 0 || trashed)
            return id;
        const QString local = spaceRoot() + path + name;
        if (directory)
            return QDir().mkpath(local) ? id : 0;
        QFile file(local);
        return file.open(QIODevice::WriteOnly) && file.write("content") == 7 ? id : 0;
    }
    // A version of the file, made its current one; OpenTime as given.
    static unsigned int addVersion(unsigned int fileID, const QByteArray& globalID, double openTime = 0.0)
    {
        if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, Flags, "
                                              "GlobalID, OpenTime) VALUES (?, ?, 21, 1.0e12, 0, ?, ?)"),
                               {kSpaceID, fileID, globalID, openTime}))
            return 0;
        const unsigned int id = CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_version")).toUInt();
        CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = ? WHERE ID = ?"), {id, fileID});
        return id;
    }

    // The row of a record as the list shows it, with the roles the actions
    // read.
    CModelData row(unsigned int fileID) const
    {
        bool ok = false;
        const CDBFile file = CDBFile::getEntryByID(fileID, &ok);
        CModelData row;
        if (!ok || !file.isValid())
            return row;
        const QSharedPointer<CSpace> space = this->space();
        row.insert(CFileListModel::FileID, fileID);
        row.insert(CFileListModel::SpaceID, file.getSpaceID());
        row.insert(CFileListModel::SpaceDataRetentionPeriod, space ? space->getDataRetentionPeriod() : 0u);
        row.insert(CFileListModel::FilePath, CPath(file.getPath()).absolutePathAndName(false, true));
        row.insert(CFileListModel::FileName, file.getName());
        row.insert(CFileListModel::FileSystemPathAndName, spaceRoot() + file.getPath() + file.getName());
        row.insert(CFileListModel::Directory, file.isDirectory());
        row.insert(CFileListModel::Type, file.isDirectory() ? 1 : 0);
        row.insert(CFileListModel::OfflineAvailable, file.getFlags().testFlag(CDBFileFlag::OfflineAvailable));
        row.insert(CFileListModel::IsTrashed, file.getFlags().testFlag(CDBFileFlag::Trashed));
        return row;
    }

    // Shows the rows in the list as a full result for its key.
    static bool show(CFileListModel& model, const CModelDataList& rows)
    {
        CFetchResult result(CFetchInfo::FullFetch);
        result.setKey(model.key());
        result.setFullFetchResult(rows);
        return model.onNewData(result);
    }
    // A list of the Space's root folder (not refreshed: it shows what the
    // test gives it).
    template <class Model = CFileListModel>
    std::unique_ptr<Model> rootList(bool trash = false) const
    {
        CSpaceModelKey::registerMetaType();
        auto model = std::make_unique<Model>(m_RootFileID, QStringLiteral("space 3"), QStringLiteral("space 3"),
                                             QStringLiteral("space 3"), CSpaceListModel::ActiveSpace, trash,
                                             CSpaceListModel::ActiveSpaces, CAbstractListModel::SSID_None,
                                             QStringLiteral("file"));
        model->setKey(QVariant::fromValue(CSpaceModelKey(CSpacePathKey(kSpaceID, CPath(QStringLiteral("/")), trash),
                                                         CSpaceListModel::ActiveSpaces, 0, QString())));
        return model;
    }

    // The events queued in the Space and not processed yet, by event ID.
    QList<CEvent> queuedEvents() const
    {
        const QSharedPointer<CSpace> space = this->space();
        CGuiEventManager* events = space ? space->getGuiEventManager() : nullptr;
        return events ? events->getOpenEvents().values() : QList<CEvent>();
    }

    // The Space's synchroniser applies what was queued, once.
    void synchronise()
    {
        const int appState = CTask::s_AppState.load();
        const bool mayStart = CTask::getTasksMayStart();
        CTask::setApplicationState(CTask::AS_Running);
        CTask::setTasksMayStart(true);
        std::unique_ptr<CRecordingTask<CSynchronizerTask>> task(
            CTask::create<CRecordingTask<CSynchronizerTask>>(kSpaceID));
        space()->setEnabled(true);
        task->run();
        space()->setEnabled(false);
        task.reset();
        CTask::s_AppState.store(appState);
        CTask::setTasksMayStart(mayStart);
    }

private:
    static unsigned int insertEntry(const QByteArray& globalID, const QString& path, const QString& name,
                                    quint32 flags)
    {
        if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, GlobalID, "
                                              "Path, Name) VALUES (?, 21, ?, 1.0e12, ?, ?, ?)"),
                               {kSpaceID, flags, globalID, path, name}))
            return 0;
        return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_file")).toUInt();
    }

    QTemporaryDir m_Disk;
    CTestSpaces m_Spaces;
    unsigned int m_RootFileID = 0;
    bool m_Valid = false;
};
