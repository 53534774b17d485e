#include "cryptography/CZipper.h"

#include "kernel/CGlobal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <zlib.h>

CZipper::CZipper(std::function<bool()> isRunnable, QObject* parent)
    : QObject(parent)
    , m_IsRunnable(std::move(isRunnable))
{
}

void CZipper::neverCrypt()
{
    m_NeverCrypt = true;
}

void CZipper::abort()
{
    m_Aborted = true;
}

bool CZipper::goOn() const
{
    return !m_Aborted && (!m_IsRunnable || m_IsRunnable()) && !isCurrentThreadRunningInteruptRequested();
}

bool CZipper::zip(const CPath& source, const CPath& target, bool append, const QString& password, const CPath& prefix)
{
    return zip(QList<CPath>{source}, target, append, password, prefix);
}

bool CZipper::zip(const QList<CPath>& sources, const CPath& target, bool append, const QString& password,
                  const CPath& prefix)
{
    const QString targetPath = target.absolutePathAndName(false, false);
    const QFileInfo targetInfo(targetPath);
    if (sources.isEmpty() || targetInfo.isDir() || append != targetInfo.exists()) {
        KL_WARNING << "Cannot zip into" << target << "sources:" << sources.size() << "append:" << append;
        return false;
    }
    QuaZip archive(targetPath);
    archive.setZip64Enabled(true);
    if (!archive.open(append ? QuaZip::mdAdd : QuaZip::mdCreate)) {
        KL_WARNING << "Cannot open archive" << target << archive.getZipError();
        return false;
    }
    const QString entryPrefix = prefix.isEmpty() ? QString() : prefix.relativePathAndName(true, false);
    bool ok = true;
    for (const CPath& source : sources) {
        const QFileInfo info(source.absolutePathAndName(false, false));
        const QString name = entryPrefix + source.name();
        if (info.isDir())
            ok = addFolder(archive, info.absoluteFilePath(), name, password);
        else
            ok = addFile(archive, info.absoluteFilePath(), name, password);
        if (!ok)
            break;
    }
    archive.close();
    if (ok && archive.getZipError() != UNZ_OK) {
        KL_WARNING << "Cannot close archive" << target << archive.getZipError();
        ok = false;
    }
    if (!ok) {
        m_Aborted = false;
        // A new archive left half written is no archive.
        if (!append)
            QFile::remove(targetPath);
    }
    return ok;
}

bool CZipper::addFile(QuaZip& archive, const QString& file, const QString& entryName, const QString& password)
{
    if (!goOn()) {
        KL_WARNING << "Zipping aborted at" << file;
        return false;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        KL_WARNING << "Cannot read" << file << in.errorString();
        return false;
    }
    QuaZipFile out(&archive);
    const QByteArray pass = password.toUtf8();
    if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(entryName, file), password.isNull() ? nullptr : pass.constData(),
                  0, Z_DEFLATED, Z_DEFAULT_COMPRESSION)) {
        KL_WARNING << "Cannot add entry" << entryName << out.getZipError();
        return false;
    }
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            KL_WARNING << "Cannot read" << file << in.errorString();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            KL_WARNING << "Cannot write entry" << entryName << out.getZipError();
            return false;
        }
        if (!goOn()) {
            KL_WARNING << "Zipping aborted at" << file;
            return false;
        }
    }
    out.close();
    if (out.getZipError() != UNZ_OK) {
        KL_WARNING << "Cannot write entry" << entryName << out.getZipError();
        return false;
    }
    return true;
}

bool CZipper::addFolder(QuaZip& archive, const QString& folder, const QString& entryName, const QString& password)
{
    if (!goOn())
        return false;
    QuaZipFile dirEntry(&archive);
    if (!dirEntry.open(QIODevice::WriteOnly, QuaZipNewInfo(entryName + QLatin1Char('/'), folder))) {
        KL_WARNING << "Cannot add entry" << entryName << dirEntry.getZipError();
        return false;
    }
    dirEntry.close();
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entryName + QLatin1Char('/') + entry.fileName();
        const bool ok = entry.isDir() && !entry.isSymLink() ? addFolder(archive, entry.absoluteFilePath(), name, password)
                                                            : addFile(archive, entry.absoluteFilePath(), name, password);
        if (!ok)
            return false;
    }
    return true;
}
