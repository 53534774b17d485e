#include "gui/CFileImporter.h"

#include "kernel/CGlobal.h"

CFileImporter::CFileImporter(QObject* parent) : QObject(parent) {}

CFileImporter::~CFileImporter() = default;

void CFileImporter::initForImport(unsigned int targetFolderID, const QList<QUrl>& nativeFilePaths, bool deleteSource)
{
    m_Mode = Import;
    m_TargetFolderID = targetFolderID;
    m_TargetPathKey = CSpacePathKey();
    m_NativeFilePaths = nativeFilePaths;
    m_DeleteSource = deleteSource;
    m_FileIDs.clear();
}

void CFileImporter::initForImport(const CSpacePathKey& target, const QList<QUrl>& nativeFilePaths, bool deleteSource)
{
    m_Mode = Import;
    m_TargetFolderID = 0;
    m_TargetPathKey = target;
    m_NativeFilePaths = nativeFilePaths;
    m_DeleteSource = deleteSource;
    m_FileIDs.clear();
}

void CFileImporter::initForMove(unsigned int targetFolderID, const QList<unsigned int>& fileIDs)
{
    m_Mode = Move;
    m_TargetFolderID = targetFolderID;
    m_TargetPathKey = CSpacePathKey();
    m_NativeFilePaths.clear();
    m_DeleteSource = false;
    m_FileIDs = fileIDs;
}

void CFileImporter::initForCopy(unsigned int targetFolderID, const QList<unsigned int>& fileIDs)
{
    initForMove(targetFolderID, fileIDs);
    m_Mode = Copy;
}

void CFileImporter::start()
{
    // Nothing is imported, moved or copied yet: say so where it is looked
    // for, and end the way a cancelled import ends, so that whoever waits
    // on it cleans up.
    KL_CRITICAL << "The file importer is not available; nothing was imported, moved or copied";
    emit canceled();
}
