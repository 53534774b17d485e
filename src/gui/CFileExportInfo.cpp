#include "gui/CFileExportInfo.h"

#include "cryptography/CEncryptedFile.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

bool fileExportInfoFileExists(const QUrl& url)
{
    return !url.isEmpty() && QFileInfo(url.toLocalFile()).isFile();
}

} // namespace

CFileExportInfo::CFileExportInfo(quint32 spaceID, quint32 fileID, quint32 versionID, QObject* parent)
    : QObject(parent), m_SpaceID(spaceID), m_FileID(fileID), m_VersionID(versionID)
{
}

CFileExportInfo::~CFileExportInfo()
{
    if (m_CopyAutoDelete)
        deleteExternalExportCopies();
    deleteUrl(false);
}

QByteArray CFileExportInfo::getData() const
{
    if (!available() || url().isEmpty()) {
        klPrintAssert("available() && !url().isEmpty()", __FILE__, __LINE__);
        return QByteArray();
    }
    CEncryptedFile file(CPath(m_Url.toLocalFile()));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString CFileExportInfo::name() const
{
    return m_Url.fileName(QUrl::FullyDecoded);
}

QString CFileExportInfo::mimeType() const
{
    return QMimeDatabase().mimeTypeForFileNameAndData(name(), getData()).name();
}

bool CFileExportInfo::createExternalExportCopy(const QString& fileName, bool autoDelete)
{
    if (!(available() && versionID() && !url().isEmpty())) {
        klPrintAssert("available() && versionID() && !url().isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const QString name = fileName.isEmpty() ? this->name() : fileName;
    // The name comes from the screen: one plain name, so that the copy
    // cannot land beside or above the version's folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0))) {
        klPrintAssert("name is one plain file name", __FILE__, __LINE__);
        return false;
    }
    const CPath folder = CNativeFileExport::externalExportPath(QString::number(m_VersionID), true);
    if (folder.isEmpty())
        return false;
    CPath target = folder;
    target.append(CPath(QStringList{name}));
    const CPath source(m_Url.toLocalFile());
    // A second copy under the same name would read and truncate the same
    // file: the copy made before is the one asked for.
    if (source == target) {
        if (!QFileInfo(source.absolutePathAndName()).isFile())
            return false;
        setUrl(QUrl::fromLocalFile(target.absolutePathAndName()), autoDelete);
        m_CopyAutoDelete = autoDelete;
        return true;
    }
    CEncryptedFile file(source);
    if (!file.exists() || !file.copy(target, true))
        return false;
    setUrl(QUrl::fromLocalFile(target.absolutePathAndName()), autoDelete);
    m_CopyAutoDelete = autoDelete;
    return true;
}

void CFileExportInfo::setUrl(const QUrl& url, bool autoDelete)
{
    if (!(url.isEmpty() || url.isLocalFile())) {
        klPrintAssert("url.isEmpty() || url.isLocalFile()", __FILE__, __LINE__);
        return;
    }
    if (url != m_Url) {
        m_Url = url;
        emit urlChanged(url);
    }
    m_AutoDelete = autoDelete;
    setAvailable(fileExportInfoFileExists(url));
}

bool CFileExportInfo::deleteUrl(bool force)
{
    if (m_Url.isEmpty())
        return false;
    const QString path = m_Url.toLocalFile();
    if (QFileInfo::exists(path)) {
        if (!force && !m_AutoDelete)
            return false;
        if (!QFile::remove(path))
            return false;
    }
    setUrl(QUrl(), false);
    return true;
}

void CFileExportInfo::setImportUrl(const QUrl& url)
{
    if (!(url.isEmpty() || url.isLocalFile())) {
        klPrintAssert("url.isEmpty() || url.isLocalFile()", __FILE__, __LINE__);
        return;
    }
    m_ImportUrl = url;
}

void CFileExportInfo::setAvailable(bool available)
{
    if (m_Available == available)
        return;
    m_Available = available;
    emit availableChanged(available);
}

void CFileExportInfo::setExportTarget(CNativeFileExport::ExportTarget target, bool on)
{
    m_ExportTargets.setFlag(target, on);
}

bool CFileExportInfo::deleteExternalExportCopies()
{
    if (!versionID()) {
        klPrintAssert("versionID()", __FILE__, __LINE__);
        return false;
    }
    const CPath folder = CNativeFileExport::externalExportPath(QString::number(m_VersionID), false);
    // Without a usable extern folder no copy was made: nothing to remove.
    if (folder.isEmpty())
        return true;
    bool urlDropped = true;
    if (!m_Url.isEmpty() && CPath(m_Url.toLocalFile()).isSubPath(folder, Qt::CaseInsensitive))
        urlDropped = deleteUrl(true);
    if (!CDir().rmdir(folder, true, true))
        return false;
    return urlDropped;
}
