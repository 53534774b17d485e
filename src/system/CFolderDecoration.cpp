#include "system/CFolderDecoration.h"

#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "system/CProcessRunner.h"

#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>

namespace {

std::atomic<int> g_ToolTimeout{30000};
// Whether the missing GNOME tools were logged in this process.
std::atomic<bool> g_MissingToolTold{false};
// The first set of gio in a process is waited for: where gio cannot keep
// metadata (no gvfs metadata daemon) it says so on its standard error for
// every folder, and the GNOME part is then left out for the process.
std::atomic<bool> g_GioSetTried{false};
std::atomic<bool> g_GioCannotKeepMetadata{false};
// The icons found missing, told once each in a process: every phase task of
// every Space asks for its folder's icon, and one missing program file is
// one fault, not one per Space and task.
QMutex g_MissingIconsMutex;
QSet<QString> g_MissingIconsTold;

// Whether the missing icon is to be told now; an icon that is there again
// is told anew when it goes missing later.
bool tellMissingIcon(const QString& icon, bool missing)
{
    QMutexLocker lock(&g_MissingIconsMutex);
    if (!missing) {
        g_MissingIconsTold.remove(icon);
        return false;
    }
    if (g_MissingIconsTold.contains(icon))
        return false;
    g_MissingIconsTold.insert(icon);
    return true;
}

const char kAttribute[] = "metadata::custom-icon";
const char kGroup[] = "[Desktop Entry]";

// The GNOME side keeps the icon as a gvfs metadata attribute, set through
// GLib's `gio`; the older gvfs tools (gone from current distributions) only
// where gio is missing.
enum class EGnomeTool { None, Gio, Gvfs };

EGnomeTool gnomeTool()
{
    if (!QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        return g_GioCannotKeepMetadata ? EGnomeTool::None : EGnomeTool::Gio;
    if (!QStandardPaths::findExecutable(QStringLiteral("gvfs-set-attribute")).isEmpty())
        return EGnomeTool::Gvfs;
    // Said once, not for every Space folder at every check.
    if (!g_MissingToolTold.exchange(true))
        KL_WARNING << "neither gio nor gvfs-set-attribute found: folders get their icon for KDE only";
    return EGnomeTool::None;
}

// Sets the attribute to the icon's URL, or takes it away for an empty one.
void setGnomeIcon(const CPath& folder, const QString& iconUrl)
{
    const QString path = folder.absolutePathAndName(false, false);
    switch (gnomeTool()) {
    case EGnomeTool::Gio: {
        const QStringList arguments =
            iconUrl.isEmpty() ? QStringList{QStringLiteral("set"), QStringLiteral("-t"), QStringLiteral("unset"), path,
                                            QLatin1String(kAttribute)}
                              : QStringList{QStringLiteral("set"), path, QLatin1String(kAttribute), iconUrl};
        if (g_GioSetTried.exchange(true)) {
            CProcessRunner::startDetached(QStringLiteral("gio"), arguments);
            break;
        }
        const CProcessRunner::Result result = CProcessRunner::runAndWait(QStringLiteral("gio"), arguments, g_ToolTimeout);
        if (result.started && (!result.finished || result.exitCode != 0)) {
            g_GioCannotKeepMetadata = true;
            KL_WARNING << "gio cannot keep folder icons here, folders get their icon for KDE only:"
                       << QString::fromLocal8Bit(result.errors).trimmed().section(QLatin1Char('\n'), 0, 0);
        }
        break;
    }
    case EGnomeTool::Gvfs:
        CProcessRunner::startDetached(QStringLiteral("gvfs-set-attribute"),
                                      {path, QLatin1String(kAttribute), iconUrl});
        break;
    case EGnomeTool::None:
        break;
    }
}

// Whether the GNOME side shows the icon of that URL for the folder; true
// where there is no GNOME side to ask.
bool gnomeHoldsIcon(const CPath& folder, const QString& iconUrl)
{
    const QString path = folder.absolutePathAndName(false, false);
    CProcessRunner::Result info;
    switch (gnomeTool()) {
    case EGnomeTool::None:
        return true;
    case EGnomeTool::Gio:
        info = CProcessRunner::runAndWait(
            QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("-a"), QLatin1String(kAttribute), path},
            g_ToolTimeout);
        break;
    case EGnomeTool::Gvfs:
        info = CProcessRunner::runAndWait(QStringLiteral("gvfs-info"), {QStringLiteral("-a"), QLatin1String(kAttribute), path},
                                          g_ToolTimeout);
        break;
    }
    return info.finished && QString::fromLocal8Bit(info.output).contains(iconUrl);
}

CPath directoryFile(const CPath& folder)
{
    CPath file = folder;
    file.append(CPath(QStringLiteral(".directory")));
    return file;
}

bool isGroupHeader(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

bool isIconLine(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1String("Icon")))
        return false;
    return t.mid(4).trimmed().startsWith(QLatin1Char('='));
}

// The lines of a ".directory" file, edited only in the Icon key of its
// "[Desktop Entry]" group.
class CDesktopEntryFile
{
public:
    explicit CDesktopEntryFile(const CPath& path) : m_Path(path) {}

    bool read()
    {
        m_Lines.clear();
        if (!CFile::exists(m_Path))
            return true;
        QByteArray bytes;
        if (!CFile(m_Path).readFile(bytes))
            return false;
        m_Lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        if (!m_Lines.isEmpty() && m_Lines.last().isEmpty())
            m_Lines.removeLast();
        return true;
    }

    // The value of our Icon key, empty when there is none.
    QString icon() const
    {
        const int group = groupIndex();
        if (group < 0)
            return QString();
        for (int i = group + 1; i < m_Lines.size() && !isGroupHeader(m_Lines.at(i)); ++i) {
            if (isIconLine(m_Lines.at(i)))
                return m_Lines.at(i).trimmed().mid(4).trimmed().mid(1).trimmed();
        }
        return QString();
    }

    bool hasIcon() const
    {
        const int group = groupIndex();
        if (group < 0)
            return false;
        for (int i = group + 1; i < m_Lines.size() && !isGroupHeader(m_Lines.at(i)); ++i) {
            if (isIconLine(m_Lines.at(i)))
                return true;
        }
        return false;
    }

    void setIcon(const QString& icon)
    {
        removeIcon();
        int group = groupIndex();
        if (group < 0) {
            m_Lines.prepend(QLatin1String(kGroup));
            group = 0;
        }
        m_Lines.insert(group + 1, QStringLiteral("Icon=") + icon);
    }

    // True when an Icon key was there.
    bool removeIcon()
    {
        const int group = groupIndex();
        if (group < 0)
            return false;
        bool removed = false;
        for (int i = group + 1; i < m_Lines.size() && !isGroupHeader(m_Lines.at(i));) {
            if (isIconLine(m_Lines.at(i))) {
                m_Lines.removeAt(i);
                removed = true;
            } else {
                ++i;
            }
        }
        return removed;
    }

    // Removes the "[Desktop Entry]" group, blank lines included, when it has
    // no line of its own left; a group with other keys stays as it is.
    void removeGroupIfEmpty()
    {
        const int group = groupIndex();
        if (group < 0)
            return;
        int end = group + 1;
        for (; end < m_Lines.size() && !isGroupHeader(m_Lines.at(end)); ++end) {
            if (!m_Lines.at(end).trimmed().isEmpty())
                return;
        }
        m_Lines.erase(m_Lines.begin() + group, m_Lines.begin() + end);
        // Nor blank lines that separated it from the group before.
        if (group == m_Lines.size()) {
            while (!m_Lines.isEmpty() && m_Lines.last().trimmed().isEmpty())
                m_Lines.removeLast();
        }
    }

    // Nothing but empty groups and blank lines.
    bool isEmpty() const
    {
        for (const QString& line : m_Lines) {
            if (!line.trimmed().isEmpty() && !isGroupHeader(line))
                return false;
        }
        return true;
    }

    QByteArray content() const { return (m_Lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(); }

private:
    int groupIndex() const
    {
        for (int i = 0; i < m_Lines.size(); ++i) {
            if (m_Lines.at(i).trimmed() == QLatin1String(kGroup))
                return i;
        }
        return -1;
    }

    CPath m_Path;
    QStringList m_Lines;
};

} // namespace

bool CFolderDecoration::isEnabled()
{
    CSettings* settings = CSettings::instance();
    return settings && settings->getSettingAsBool(CSetting::EnableFolderDecoration);
}

CPath CFolderDecoration::getIconPath(_DecorationType_ type)
{
    CSettings* settings = CSettings::instance();
    if (!settings)
        return CPath();
    switch (type) {
    case DT_Space:
        return settings->getLinuxFolderIconPath();
    case DT_ReadOnlySpace:
        return settings->getLinuxFolderReadOnlyIconPath();
    case DT_MetaSpace:
    case DT_MetaSpace2:
        return settings->getLinuxFolderMetaIconPath();
    case DT_SpacesFolder:
        return settings->getDefaultSpacesIconPath();
    }
    return CPath();
}

void CFolderDecoration::setToolTimeout(int ms)
{
    g_ToolTimeout = ms;
}

void CFolderDecoration::forgetMissingToolNotice()
{
    g_MissingToolTold = false;
    g_GioSetTried = false;
    g_GioCannotKeepMetadata = false;
    QMutexLocker lock(&g_MissingIconsMutex);
    g_MissingIconsTold.clear();
}

bool CFolderDecoration::isDecorated(const CPath& folder, _DecorationType_)
{
    return isDecorated(folder);
}

bool CFolderDecoration::isDecorated(const CPath& folder)
{
    const QString path = folder.absolutePathAndName(false, false);
    const EGnomeTool tool = gnomeTool();
    if (tool == EGnomeTool::None) {
        // Only KDE's mark can be there.
        CDesktopEntryFile entry(directoryFile(folder));
        return entry.read() && entry.hasIcon();
    }
    const CProcessRunner::Result info =
        tool == EGnomeTool::Gio
            ? CProcessRunner::runAndWait(QStringLiteral("gio"),
                                         {QStringLiteral("info"), QStringLiteral("-a"), QLatin1String(kAttribute), path},
                                         g_ToolTimeout)
            : CProcessRunner::runAndWait(QStringLiteral("gvfs-info"),
                                         {QStringLiteral("-a"), QLatin1String(kAttribute), path}, g_ToolTimeout);
    if (!info.started || !info.finished)
        return false;
    const QString output = QString::fromLocal8Bit(info.output.simplified());
    if (!output.isEmpty() && !output.contains(QLatin1String(kAttribute)))
        return false;
    // Our mark in ".directory" is its Icon key, not the file: users keep
    // their own view settings there.
    CDesktopEntryFile entry(directoryFile(folder));
    return entry.read() && entry.hasIcon();
}

bool CFolderDecoration::resetKdeDecoration(const CPath& folder, bool keepEmptyGroup)
{
    const CPath file = directoryFile(folder);
    CDesktopEntryFile entry(file);
    bool removed = entry.read();
    if (removed) {
        // Our group goes with our key, unless the user keeps more in it.
        if (entry.removeIcon() && !keepEmptyGroup)
            entry.removeGroupIfEmpty();
        if (entry.isEmpty())
            removed = CFile::remove(file);
        else
            removed = CFile(file).writeFile(entry.content());
    }
    if (!removed)
        KL_WARNING << "failed to remove: " << file;
    return removed;
}

bool CFolderDecoration::removeDecoration(const CPath& folder, bool keepEmptyGroup)
{
    if (isDecorated(folder) && !resetKdeDecoration(folder, keepEmptyGroup))
        return false;
    setGnomeIcon(folder, QString());
    return true;
}

bool CFolderDecoration::setKdeDecoration(const CPath& folder, const CPath& icon)
{
    if (isDecorated(folder)) {
        KL_LOG << "decorated: " << folder;
        return true;
    }
    const CPath file = directoryFile(folder);
    CDesktopEntryFile entry(file);
    CFile device(file);
    if (!entry.read()) {
        KL_WARNING << "Failed to open file for writing: " << file << device.errorString();
        return false;
    }
    entry.setIcon(icon.absolutePathAndName(false, false));
    if (!device.writeFile(entry.content())) {
        KL_WARNING << "Failed to open file for writing: " << file << device.errorString();
        return false;
    }
    return true;
}

bool CFolderDecoration::setDecoration(const CPath& folder, _DecorationType_ type)
{
    if (!isEnabled())
        return true;
    const CPath icon = getIconPath(type);
    if (icon.isEmpty())
        return false;
    const bool missing = !CFile::exists(icon);
    if (tellMissingIcon(icon.absolutePathAndName(false, false), missing))
        KL_WARNING << "Space Icon does not exist -> cannot decorate" << icon;
    if (missing)
        return false;
    // A folder that has the icon for both desktops is left as it is: no
    // rewrite of ".directory" and no tool started at every start.
    const QString iconUrl = QUrl::fromLocalFile(icon.absolutePathAndName(false, false)).toString();
    CDesktopEntryFile entry(directoryFile(folder));
    if (entry.read() && entry.icon() == icon.absolutePathAndName(false, false) && gnomeHoldsIcon(folder, iconUrl))
        return true;
    removeDecoration(folder, true);
    if (!setKdeDecoration(folder, icon))
        return false;
    setGnomeIcon(folder, iconUrl);
    return true;
}

bool CFolderDecoration::resetDecoration(const CPath& folder)
{
    if (!CDir().exists(folder))
        return true;
    return removeDecoration(folder, false);
}
