// The names one local folder holds, read once and then kept in step with
// the folder through inotify, for the question whether a name is there in
// other letter case. A folder taking in thousands of moved files is asked
// that once per file; reading it whole each time made the move's cost grow
// with the square of its size.
//
// The mirror is exact, not a guess that may be stale: the watch is set
// before the folder is read, the kernel queues every creation, removal and
// rename in the folder (ours as well as other programs') before the call
// that made it returns, and the queue is taken in before each answer. A
// creation or removal is taken as it is told; the names of a rename are
// looked up on disk (a replacing rename and a swap of two names give the
// same events), so a file written through a temporary renamed onto its
// name costs two look-ups, not a read of the folder. A lost queue
// (overflow), a folder removed, moved or replaced at its path, or any
// failure of inotify makes the mirror read the folder again or give no
// answer, and the caller then reads the folder itself. Only folders on
// local file systems are mirrored (inotify does not hear what another
// machine changes on a network share), and none of more than 200,000 names.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QString>

#include <sys/types.h>

class CFolderNameMirror
{
public:
    enum Answer { A_Unknown = -1, A_No = 0, A_Yes = 1 };

    CFolderNameMirror() = default;
    ~CFolderNameMirror();
    CFolderNameMirror(const CFolderNameMirror&) = delete;
    CFolderNameMirror& operator=(const CFolderNameMirror&) = delete;

    // Whether the folder (a local 8-bit path) holds an entry whose name,
    // decoded, equals name ignoring case as QString::compare does it.
    // A_Unknown when the folder cannot be mirrored.
    Answer holdsIgnoringCase(const QByteArray& folder, const QString& name);

    // The mirror of the calling thread; each thread watches at most one
    // folder at a time, the one it asked about last.
    static CFolderNameMirror& forThisThread();

    // A key equal for two names whenever QString::compare(Qt::CaseInsensitive)
    // finds them equal: each code point folded, a surrogate pair's high
    // surrogate kept as compare keeps it.
    static QString caseKey(const QString& name);

    // How often this mirror has read a folder whole.
    int reads() const { return m_Reads; }

private:
    bool load(const QByteArray& folder, dev_t device, ino_t inode);
    // Takes in the queued changes; false when the mirror can no longer be
    // trusted.
    bool takeChanges();
    // Whether an entry of that name stands in the folder now.
    Answer standsInFolder(const QByteArray& raw) const;
    void add(const QByteArray& raw);
    void remove(const QByteArray& raw);
    void forget();
    // The folder is not to be mirrored (another kind of file system, too
    // many names): it is read by the caller until another folder is asked.
    void refuse(dev_t device, ino_t inode);

    int m_Fd = -1;
    int m_Watch = -1;
    bool m_Valid = false;
    int m_Reads = 0;
    QByteArray m_Folder;
    dev_t m_Device = 0;
    ino_t m_Inode = 0;
    // The names as the folder holds them, and by their case key.
    QSet<QByteArray> m_Names;
    QMultiHash<QString, QByteArray> m_ByKey;
    bool m_Refused = false;
    dev_t m_RefusedDevice = 0;
    ino_t m_RefusedInode = 0;
};
