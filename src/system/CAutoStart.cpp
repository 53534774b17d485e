#include "system/CAutoStart.h"

#include "IniFile/CIniFile.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kAutostartEntrySuffix = QStringLiteral(".desktop");

// The running executable with links resolved; empty when unknown.
QString autostartProgramPath()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

// The program path an entry's "Exec" starts, with links resolved: its first
// piece between double quotes (empty pieces dropped), empty when that names
// no existing file. An unquoted path followed by arguments is one piece that
// names nothing.
QString autostartEntryProgram(const CPath& entry)
{
    const CIniFile ini(true, entry, false, false);
    const QString exec = ini.getValue(QStringLiteral("Desktop Entry/Exec"), QString());
    const QStringList pieces = exec.split(QLatin1Char('"'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return QString();
    return QFileInfo(pieces.first()).canonicalFilePath();
}

} // namespace

CAutoStart::CAutoStart()
    : m_EntryName(QCoreApplication::translate("BitRock_translation", "Launch Keldarine", "finalPage.launchApp"))
{
}

CAutoStart::~CAutoStart() = default;

CPath CAutoStart::autostartFolder()
{
    CPath folder(QDir::homePath());
    folder.append(CPath(QStringLiteral(".config/autostart")));
    return folder;
}

CPath CAutoStart::entryFile() const
{
    CPath file = autostartFolder();
    file.append(CPath(m_EntryName));
    file.appendToLast(kAutostartEntrySuffix);
    return file;
}

CPath CAutoStart::kdeEntryFile() const
{
    CPath file(QDir::homePath());
    file.append(CPath(QStringLiteral(".kde/Autostart")));
    file.append(CPath(m_EntryName));
    return file;
}

QString CAutoStart::entryPath() const
{
    return entryFile().absolutePathAndName();
}

bool CAutoStart::isActive()
{
    const QString program = autostartProgramPath();
    if (program.isEmpty()) {
        // No entry can be known to start an unknown program: the page shows
        // start at login as off rather than claim one.
        KL_CRITICAL << "unable to get applicationFilePath";
        return false;
    }
    const QDir folder(autostartFolder().absolutePathAndName());
    const QFileInfoList entries =
        folder.entryInfoList({QStringLiteral("*") + kAutostartEntrySuffix}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                             QDir::Name | QDir::IgnoreCase);
    bool found = false;
    for (const QFileInfo& info : entries) {
        const CPath entry(info.absoluteFilePath());
        // Only the same program counts: another program in a folder of this
        // program's name is not this program, and its entry is not ours to
        // delete.
        if (autostartEntryProgram(entry) != program)
            continue;
        if (found) {
            // A second entry would start the program twice.
            if (!CFile::remove(entry))
                KL_WARNING << "could not delete duplicate" << entry;
            continue;
        }
        m_EntryName = CUtil::removeTrailing(info.fileName(), kAutostartEntrySuffix, Qt::CaseInsensitive);
        found = true;
    }
    return found;
}

bool CAutoStart::add()
{
    CSettings* settings = CSettings::instance();
    if (settings && settings->runsAsPortableApp())
        return true;
    const QString program = autostartProgramPath();
    if (program.isEmpty()) {
        // Nothing could be written that starts this program.
        KL_CRITICAL << "unable to get applicationFilePath";
        return false;
    }
    if (isActive())
        return true;
    CDir().mkpath(autostartFolder());
    // What an existing file of this name holds beside our keys stays.
    CIniFile ini(true, entryFile(), false, false);
    ini.beginGroup(QStringLiteral("Desktop Entry"));
    ini.setValue(QStringLiteral("Type"), QStringLiteral("Application"));
    ini.setValue(QStringLiteral("Encoding"), QStringLiteral("UTF-8"));
    ini.setValue(QStringLiteral("Version"), QStringLiteral("1.0"));
    ini.setValue(QStringLiteral("Name"), m_EntryName);
    ini.setValue(QStringLiteral("Icon"), QDir(QFileInfo(program).absolutePath()).filePath(QStringLiteral("logo.png")));
    // In double quotes, so that a path with blanks stays one word.
    ini.setValue(QStringLiteral("Exec"), QStringLiteral("\"%1\" \"autostart\"").arg(program));
    ini.setValue(QStringLiteral("Comment"), QCoreApplication::translate("BitRock_translation", "Launches Keldarine",
                                                                        "finalPage.launchesApp"));
    ini.setValue(QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true"));
    return ini.sync();
}

bool CAutoStart::remove()
{
    if (!isActive())
        return true;
    const CPath kde = kdeEntryFile();
    if (QFileInfo::exists(kde.absolutePathAndName()))
        CFile::remove(kde);
    const CPath entry = entryFile();
    if (!CFile::remove(entry)) {
        KL_CRITICAL << "could not delete" << entry;
        return false;
    }
    return true;
}
