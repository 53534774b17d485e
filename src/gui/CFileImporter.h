// Imports local files and folders into a Space folder, or moves or copies
// entries of the Spaces into one, asking the user on name clashes. Prepare
// it with one init call, connect finished() and canceled(), then start().
//
// Only the interface exists so far: start() of this class reports that
// nothing can be imported yet and cancels. Models get their importer from
// CFileImporterService, where tests install a recording maker and the real
// importer will take its place.
#pragma once

#include "core/CSpacePathKey.h"
#include "misc/CInstalledService.h"

#include <QList>
#include <QObject>
#include <QUrl>

class CFileImporter : public QObject
{
    Q_OBJECT

public:
    enum Mode { NotPrepared, Import, Move, Copy };
    Q_ENUM(Mode)

    explicit CFileImporter(QObject* parent = nullptr);
    ~CFileImporter() override;

    // Local files and folders into the folder with this file ID, or into a
    // path of a Space; deleteSource removes the sources once imported.
    virtual void initForImport(unsigned int targetFolderID, const QList<QUrl>& nativeFilePaths, bool deleteSource);
    virtual void initForImport(const CSpacePathKey& target, const QList<QUrl>& nativeFilePaths, bool deleteSource);
    // Entries with these file IDs into the folder with the target file ID.
    virtual void initForMove(unsigned int targetFolderID, const QList<unsigned int>& fileIDs);
    virtual void initForCopy(unsigned int targetFolderID, const QList<unsigned int>& fileIDs);
    // Starts the prepared work; finished() or canceled() tells the end.
    virtual void start();

    Mode mode() const { return m_Mode; }
    unsigned int targetFolderID() const { return m_TargetFolderID; }
    const CSpacePathKey& targetPathKey() const { return m_TargetPathKey; }
    const QList<QUrl>& nativeFilePaths() const { return m_NativeFilePaths; }
    bool deleteSource() const { return m_DeleteSource; }
    const QList<unsigned int>& fileIDs() const { return m_FileIDs; }

signals:
    void finished();
    void canceled();

protected:
    Mode m_Mode = NotPrepared;
    unsigned int m_TargetFolderID = 0;
    CSpacePathKey m_TargetPathKey;
    QList<QUrl> m_NativeFilePaths;
    bool m_DeleteSource = false;
    QList<unsigned int> m_FileIDs;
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
