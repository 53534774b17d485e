// The names and comments of the entries of a Space's export archive. Entry
// names come from names that members chose; whoever unpacks the archive must
// never be led outside its folder, so every name is made of plain
// components. The comment says which row an entry holds, which lets a run
// that finds its entry already written (the row could not be marked last
// time) mark the row instead of writing a second entry.
#pragma once

#include "db/CDBFile.h"
#include "db/CDBVersion.h"

#include <QHash>
#include <QString>
#include <QStringList>

class QuaZip;

namespace CSpaceExport {

// The comment of an entry: [ { "fileId" : 12 }, { "versionId" : 34 } ] for a
// stored version, [ { "fileId" : 5 } ] for a folder.
QString getCommentJSON(const CDBFile& file, const CDBVersion& version);

// One archive path component made safe: "\" and control characters become
// "_". Empty, "." and ".." give an empty text (the component is dropped).
QString sanitizeComponent(const QString& component);

// The entry name of a folder (with a trailing "/") or a file version,
// relative to the archive root: "Trash/" before trashed rows, the version
// number in the name of a version that is not the current one
// (report_version_3.final.pdf), only plain components.
QString getEntryName(const CDBFile& file, const CDBVersion& version);

} // namespace CSpaceExport

// The names an export archive holds, with the comment of each entry.
class CExportEntryNames
{
public:
    enum Claim {
        C_Write,          // write the entry under the name given back
        C_AlreadyWritten  // the row's entry is in the archive: only mark the row
    };

    // Reads the names, comments and sizes of an archive opened for reading.
    bool load(QuaZip& zip);
    bool contains(const QString& name) const { return m_Entries.contains(name); }
    // Claims a name for a row's entry: the same name with the same comment
    // (and, when size is not negative, that many bytes of content) is that
    // row's entry from an earlier run; a name another row holds, or an entry
    // of the row that was cut short, gets " (2)", " (3)" ... before its
    // suffix.
    Claim claim(QString& name, const QString& comment, qint64 size = -1);
    // Gives a claimed name back when its entry could not be written.
    void forget(const QString& name) { m_Entries.remove(name); }

private:
    struct CEntry
    {
        QString comment;
        qint64 size = -1;
    };
    bool isRowsEntry(const CEntry& entry, const QString& comment, qint64 size) const
    {
        return entry.comment == comment && (size < 0 || entry.size < 0 || entry.size == size);
    }

    QHash<QString, CEntry> m_Entries;
};
