#include "sync/CSpaceExport.h"

#include <quazip/quazip.h>
#include <quazip/quazipfileinfo.h>

#include <QCoreApplication>

namespace CSpaceExport {

QString getCommentJSON(const CDBFile& file, const CDBVersion& version)
{
    // The spacing is the archive's format: readers compare these bytes.
    QString text = QStringLiteral("[ { \"fileId\" : %1 }").arg(file.getID());
    if (version.getID() != 0 && version.isValid(true))
        text += QStringLiteral(", { \"versionId\" : %1 }").arg(version.getID());
    return text + QStringLiteral(" ]");
}

QString sanitizeComponent(const QString& component)
{
    if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
        return QString();
    QString safe = component;
    for (QChar& c : safe)
        if (c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    return safe;
}

QString getEntryName(const CDBFile& file, const CDBVersion& version)
{
    QStringList parts;
    if (file.getFlags().testFlag(CDBFileFlag::Trashed))
        parts << QCoreApplication::translate("COfflineAvailableSpaceTask", "Trash");
    const bool rootFolder = file.getPath().isEmpty() && file.getName() == QLatin1String("/");
    QStringList raw = file.getPath().split(QLatin1Char('/'));
    if (!rootFolder)
        raw << file.getName();
    QStringList safe;
    for (const QString& component : raw) {
        const QString clean = sanitizeComponent(component);
        if (!clean.isEmpty())
            safe << clean;
    }
    const bool isFolder = file.isDirectory();
    const bool olderVersion = !isFolder && version.getID() != 0 && version.getID() != file.getCurrentVersionID();
    if (olderVersion && !safe.isEmpty()) {
        const QString name = safe.takeLast();
        const int dot = name.indexOf(QLatin1Char('.'));
        const QString base = dot < 0 ? name : name.left(dot);
        const QString suffix = dot < 0 ? QString() : name.mid(dot);
        safe << QStringLiteral("%1_%2_%3%4")
                    .arg(base, QCoreApplication::translate("COfflineAvailableSpaceTask", "version"))
                    .arg(version.getVersionNo())
                    .arg(suffix);
    }
    parts << safe;
    QString entry = parts.join(QLatin1Char('/'));
    if (isFolder && !entry.isEmpty())
        entry += QLatin1Char('/');
    return entry;
}

} // namespace CSpaceExport

bool CExportEntryNames::load(QuaZip& zip)
{
    m_Entries.clear();
    if (!zip.isOpen() || zip.getMode() != QuaZip::mdUnzip)
        return false;
    const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
    if (zip.getZipError() != 0)
        return false;
    for (const QuaZipFileInfo64& entry : entries) {
        CEntry known;
        known.comment = entry.comment;
        known.size = entry.name.endsWith(QLatin1Char('/')) ? -1 : qint64(entry.uncompressedSize);
        m_Entries.insert(entry.name, known);
    }
    return true;
}

CExportEntryNames::Claim CExportEntryNames::claim(QString& name, const QString& comment, qint64 size)
{
    const auto found = m_Entries.constFind(name);
    if (found != m_Entries.cend() && isRowsEntry(found.value(), comment, size))
        return C_AlreadyWritten;
    if (found != m_Entries.cend()) {
        const bool folder = name.endsWith(QLatin1Char('/'));
        const QString bare = folder ? name.left(name.size() - 1) : name;
        const int slash = bare.lastIndexOf(QLatin1Char('/'));
        const QString dir = bare.left(slash + 1);
        const QString last = bare.mid(slash + 1);
        const int dot = folder ? -1 : last.indexOf(QLatin1Char('.'), 1);
        const QString base = dot < 0 ? last : last.left(dot);
        const QString suffix = dot < 0 ? QString() : last.mid(dot);
        for (int n = 2;; ++n) {
            const QString candidate =
                dir + base + QStringLiteral(" (%1)").arg(n) + suffix + (folder ? QStringLiteral("/") : QString());
            const auto taken = m_Entries.constFind(candidate);
            if (taken == m_Entries.cend()) {
                name = candidate;
                break;
            }
            if (isRowsEntry(taken.value(), comment, size)) {
                name = candidate;
                return C_AlreadyWritten;
            }
        }
    }
    CEntry entry;
    entry.comment = comment;
    entry.size = size;
    m_Entries.insert(name, entry);
    return C_Write;
}
