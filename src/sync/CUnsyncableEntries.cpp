#include "sync/CUnsyncableEntries.h"

#include "core/CMember.h"
#include "core/CNamedEntries.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "fs/CFileInfo.h"
#include "fs/CFSFilter.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/stat.h>

namespace {

// A name that decoding could not take whole holds the replacement
// character; only a path that then leads nowhere had other bytes on disk.
bool mayBeUndecodedName(const QString& name)
{
    return name.contains(QChar::ReplacementCharacter);
}

CUnsyncableEntries::Reason nameReason(const QString& name)
{
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            return CUnsyncableEntries::R_ControlCharacter;
        if (c == QLatin1Char('\\'))
            return CUnsyncableEntries::R_Backslash;
    }
    return CUnsyncableEntries::R_None;
}

bool pathLeadsNowhere(const QString& localPath)
{
    struct stat st;
    return ::lstat(QFile::encodeName(localPath).constData(), &st) != 0;
}

// The path as the person can read it on one line: control characters
// written out ("\n").
QString shownPath(const QString& path)
{
    QString shown;
    for (const QChar c : path) {
        if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            shown += QStringLiteral("\\t");
        else if (c.unicode() < 0x20)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

const char* englishReason(CUnsyncableEntries::Reason reason)
{
    switch (reason) {
    case CUnsyncableEntries::R_SymbolicLink: return "symbolic link";
    case CUnsyncableEntries::R_ControlCharacter: return "control character in the name";
    case CUnsyncableEntries::R_Backslash: return "backslash in the name";
    case CUnsyncableEntries::R_NotUtf8: return "name not in UTF-8";
    default: return "";
    }
}

} // namespace

CUnsyncableEntries::Reason CUnsyncableEntries::reasonOf(const CFileInfo& info, const QString& path)
{
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return R_None;
    int undecoded = -1;
    for (int i = 0; i < names.size(); ++i) {
        const Reason reason = nameReason(names.at(i));
        if (reason != R_None)
            return i + 1 < names.size() ? R_Inside : reason;
        if (undecoded < 0 && mayBeUndecodedName(names.at(i)))
            undecoded = i;
    }
    if (undecoded >= 0 && pathLeadsNowhere(info.absoluteFilePath()))
        return undecoded + 1 < names.size() ? R_Inside : R_NotUtf8;
    if (info.isOwnSymLink()) {
        // A link among the names the filter leaves out anyway (an editor's
        // lock, say) is not the person's entry.
        CFSFilter* filter = CFSFilter::instance();
        return filter && filter->isFiltered(CPath(path)) ? R_Inside : R_SymbolicLink;
    }
    return R_None;
}

QString CUnsyncableEntries::reasonText(Reason reason)
{
    switch (reason) {
    case R_SymbolicLink:
        return QCoreApplication::translate("CUnsyncableEntries", "It is a symbolic link: links are never synchronized.");
    case R_ControlCharacter:
        return QCoreApplication::translate(
            "CUnsyncableEntries", "Its name holds a line break or another control character, which is never synchronized.");
    case R_Backslash:
        return QCoreApplication::translate("CUnsyncableEntries",
                                           "Its name holds a backslash (\\), which is never synchronized.");
    case R_NotUtf8:
        return QCoreApplication::translate("CUnsyncableEntries",
                                           "Its name is not UTF-8 text, which is never synchronized.");
    default:
        return QString();
    }
}

int CUnsyncableEntries::tell(CSpace* space, const List& entries)
{
    if (!space || entries.isEmpty())
        return 0;
    List fresh;
    CNamedEntries& named = space->namedEntries();
    for (const QPair<QString, Reason>& entry : entries) {
        if (entry.second == R_None || entry.second == R_Inside)
            continue;
        if (named.note(QStringLiteral("unsyncable:") + QString::number(entry.second) + QLatin1Char(':') + entry.first))
            fresh.append(entry);
    }
    // Without a local member the activities cannot name anything; the log
    // line still does.
    CMember member;
    const bool haveMember = !fresh.isEmpty() && space->getLocalMember(member);
    for (const QPair<QString, Reason>& entry : fresh) {
        const QString shown = shownPath(entry.first);
        KL_WARNING << "not synchronized:" << shown << englishReason(entry.second);
        if (!haveMember)
            continue;
        if (!space->addLocalTemporaryError(
                QCoreApplication::translate("CUnsyncableEntries", "%1 is not synchronized.").arg(shown),
                reasonText(entry.second)))
            KL_WARNING << "cannot record the activity for" << shown;
    }
    return fresh.size();
}

void CUnsyncableEntries::forget(unsigned int spaceID)
{
    if (!CKernel::isSpaceManagerInitialized())
        return;
    if (const QSharedPointer<CSpace> space =
            CSpaceManager::instance()->debug_getSpacePointer(spaceID, CSpace::LK_None, nullptr, __FILE__, __LINE__))
        space->namedEntries().clear();
}
