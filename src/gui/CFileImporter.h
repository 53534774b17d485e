// Brings items into a folder of a Space on behalf of the window: local files
// and folders (Import), Space files copied into another folder (Copy), or
// Space entries moved within their Space (Move). It never touches a file
// itself: for every item it looks for a name clash in the target folder,
// settles it by an answer in force or by asking the user, and describes the
// item as the events of one group, which the Space's synchroniser carries
// out later.
//
// Prepare it with one init call, connect finished() and canceled() queued
// (each to deleteLater()), then start(). The walk runs on FETCH; a clash
// question ends a pass of it and the answer starts the next one.
//
// Threads: the init calls, start(), cancel() and the answer run on the main
// thread, the walk on FETCH. The two never run at once: start() does
// nothing while a walk runs (m_LoopRunning), a walk that ends for a
// question lets go of the flag before the question goes out, and a walk
// that ends the run hands its last signal to the main thread and lets go
// there. So finished() and canceled() are emitted on the main thread only,
// once per run, and nothing of the importer is touched on FETCH after the
// signal that lets its creator delete it.
//
// Models get their importer from CFileImporterService, where tests install
// a recording maker.
#pragma once

#include "core/CSpacePathKey.h"
#include "gui/CChoiceRequest.h"
#include "misc/CInstalledService.h"
#include "misc/CPath.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>

class CDBFile;
class CFSFilter;
class CGenerateEvent;

class CFileImporter : public QObject
{
    Q_OBJECT

public:
    enum Mode { Import = 0, Copy = 1, Move = 2 };
    Q_ENUM(Mode)
    // The answer in force for a kind of clash: KeepBoth and Replace hold for
    // one item, KeepAll and ReplaceAll for the rest of the run.
    enum ProcessMode { AskUser = 0, KeepBoth = 1, KeepAll = 2, Replace = 3, ReplaceAll = 4 };
    Q_ENUM(ProcessMode)
    // FileConflict: the item and the existing entry are both files.
    // DirConflict: a folder takes part on either side, or the folder holds
    // more than one entry of that name. Travels as the key of the question.
    enum ConflictMode { NoConflict = 0, FileConflict = 1, DirConflict = 2 };
    Q_ENUM(ConflictMode)

    explicit CFileImporter(QObject* parent = nullptr);
    ~CFileImporter() override;

    // Local files and folders into the folder with this file ID, or into a
    // path of a Space; deleteSource removes the sources once imported.
    virtual void initForImport(unsigned int targetFolderFileID, const QList<QUrl>& urls, bool deleteSource);
    virtual void initForImport(const CSpacePathKey& key, const QList<QUrl>& urls, bool deleteSource);
    // Space entries with these file IDs into the folder with the target file
    // ID: moved within their Space, or (files only) copied.
    virtual void initForMove(unsigned int targetFolderFileID, const QList<unsigned int>& fileIDs);
    virtual void initForCopy(unsigned int targetFolderFileID, const QList<unsigned int>& fileIDs);

    // While the list of the run's mode holds items.
    bool hasMore() const;

    Mode mode() const { return m_Mode; }
    unsigned int targetFolderID() const { return m_TargetFolderFileID; }
    const CSpacePathKey& targetPathKey() const { return m_Key; }
    const QList<QUrl>& nativeFilePaths() const { return m_ImportUrls; }
    bool deleteSource() const { return m_DeleteSource; }
    const QList<unsigned int>& fileIDs() const { return m_FileIDs; }

public slots:
    // Starts or resumes the run; does nothing while a walk runs.
    virtual void start();
    // Ends the run: no further group is queued, canceled() follows.
    void cancel();
    // The user's answer to a clash question.
    void onConfirmationDone(CChoiceResponse response);

signals:
    void finished();
    void canceled();

private:
    // How a pass over one item ended.
    enum Step { NextItem, StopWalk, QuestionAsked };

    // The walk on FETCH and its end.
    void runLoop();
    void endLoop(bool canceledRun);
    // On the main thread: the run's one last signal.
    void emitEnd(bool canceledRun);

    Step process();
    // Drops the current item.
    void skip();
    // Whether the source of the current item could be taken; false drops it.
    bool takeSource(const CDBFile& target, CPath& source, bool& isDirectory, unsigned int& sourceFileID,
                    QString& itemName);
    bool takeCopySource(const CDBFile& file, CPath& source, QString& itemName);
    ConflictMode findConflict(const CDBFile& target, const QString& name, bool isDirectory, QString& conflictName,
                              unsigned int& existingFileID) const;
    void describe(CGenerateEvent& generator, const CPath& source, bool isDirectory, unsigned int sourceFileID,
                  const CPath& targetPath, bool replace, const QString& conflictName, unsigned int existingFileID);
    void importDirContent(CGenerateEvent& generator, const CPath& sourceDir, const CPath& targetRoot);
    // The first free name for KeepBoth and KeepAll: name, "base (2).suffix",
    // "base (3).suffix", ... False when the database could not say whether
    // a name is free.
    bool getUniquePathAndName(const QString& name, CPath& pathAndName) const;
    // Posts the clash question; the walk must not touch the importer after.
    void askUser(const QString& name, ConflictMode conflict, bool several);
    ProcessMode& processModeFor(ConflictMode conflict, bool isDirectory);
    CPath localFolderOfKey() const;

    Mode m_Mode = Import;
    ProcessMode m_FileProcessMode = AskUser;
    ProcessMode m_DirProcessMode = AskUser;
    QList<QUrl> m_ImportUrls;
    QList<unsigned int> m_FileIDs;
    unsigned int m_TargetFolderFileID = 0;
    CSpacePathKey m_Key;
    bool m_DeleteSource = false;
    // Set by cancel() on the main thread and by errors on FETCH.
    std::atomic<bool> m_Canceled{false};
    CFSFilter* m_FSFilter = nullptr;
    // From start() until the walk posts its question or its last signal has
    // been emitted on the main thread.
    std::atomic<bool> m_LoopRunning{false};
    // finished() or canceled() has been emitted.
    std::atomic<bool> m_Ended{false};
};

// Makes the importers the models start.
class AFileImporterMaker
{
public:
    virtual ~AFileImporterMaker() = default;
    virtual CFileImporter* make(QObject* parent) = 0;
};

class CPlainFileImporterMaker : public AFileImporterMaker
{
public:
    CFileImporter* make(QObject* parent) override { return new CFileImporter(parent); }
};

using CFileImporterService = CInstalledService<AFileImporterMaker, CPlainFileImporterMaker>;
