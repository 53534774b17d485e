// The JSON text of the file listings of the local API (a folder's entries,
// a file search), kept between requests: building the entries of a large
// folder again reads every row and writes every entry, while the folder
// seldom changes between two requests of the web GUI.
//
// A kept reply must be byte for byte what a fresh one would be, so it goes
// on every change that can alter one of its entries or the set of them:
//   - the rows of files and versions, as their writers report them to the
//     item cache (at once, on the writer's thread): a file that is listed
//     or that now lies in the listed folder, a version of a listed file,
//     any folder of the Space (what lies below it changes with it);
//   - the notifications of the switchboard that the WebSocket and the
//     event stream pass on: file and version entries by the same rules;
//     read marks, comments, publications, inboxes and soft locks drop the
//     replies of their Space, and so do changes to the Space itself and to
//     its members; application settings (the language too), the profile,
//     the account, the address book and the clock drop all replies;
//   - a Space read anew from the database;
//   - a new day (the retention start of an entry depends on today).
// A reply is not kept when a change heard while it was made may alter it.
//
// Locks: one mutex over the kept replies, taken last. Changes come in while
// the item cache's observer mutex is held (and often the database lock), so
// no other lock of the program is taken while it is held.
//
// Memory: at most c_MaxReplies replies of together c_MaxBytes bytes of
// text and its gzip form, the least recently used going first; the ID sets that the drop
// rules need take 40 to 80 bytes per listed entry on top, and the log of
// the last c_LogSize changes a few hundred kilobytes at most.
#pragma once

#include "core/CGuiItemCache.h"
#include "kernel/CSingleton.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <deque>
#include <list>
#include <memory>

class CSpace;
class QObject;

class CApiReplyCache : public AItemCacheObserver
{
    KL_DECLARE_SINGLETON(CApiReplyCache)

public:
    static const int c_MaxReplies = 8;
    static const qint64 c_MaxBytes = 64 * 1024 * 1024;

    // What a reply lists: the entries directly in `folder` of the Spaces
    // (or anywhere below it when `recursive`), the files among them, and
    // the versions the entries show.
    struct CScope
    {
        QList<quint32> m_SpaceIDs;
        QString m_Folder;
        bool m_Recursive = false;
        QSet<quint32> m_FileIDs;
        QSet<quint32> m_VersionIDs;
        // Some file shows its newest version, which no ID of the file row
        // names: a version known by its ID alone may be that one.
        bool m_ShowsNewestVersions = false;
        // The Space objects the reply was made with: a Space read anew from
        // the database (another object) may differ in anything.
        QList<QWeakPointer<CSpace>> m_Spaces;
    };

    // The process's cache, made on first use; null once it has gone.
    static CApiReplyCache* current();

    // A number that grows with every change heard; taken before a reply is
    // made and handed to store(), which keeps the reply unless one of the
    // changes heard meanwhile may alter it.
    quint64 changeCount() const;
    // The kept reply under the key, if any (made today).
    bool find(const QString& key, QByteArray* text);
    // Keeps the reply unless a change heard since `countAtStart` may alter
    // it (or too many were heard to tell).
    void store(const QString& key, CScope scope, const QByteArray& text, quint64 countAtStart);
    // The value's JSON text, kept under the key as store() keeps it, as a
    // value the reply writer sends unchanged;
    // the value itself when it has no JSON form.
    QVariant keep(const QString& key, CScope scope, const QVariant& value, quint64 countAtStart);
    // The scope of a reply that lists these files.
    static CScope scopeOf(const QList<CDBFile>& files, const QList<quint32>& spaceIDs, const QString& folder,
                          bool recursive);
    // The gzip form of a kept reply's text (the very bytes find() or keep()
    // gave), made by `make` once and kept with it; other bodies are only
    // compressed.
    QByteArray compressed(const QByteArray& text, QByteArray (*make)(const QByteArray&));
    // Drops every reply.
    void clear();
    // "/a/b/" for "/a/b", "a/b/" or "/a/b/": the form of a listed entry's
    // folder, in which folders are compared.
    static QString folderForm(const QString& path);

    // AItemCacheObserver
    void fileChanged(const CDBFile& file) override;
    void fileIDChanged(unsigned int fileID) override;
    void versionChanged(const CDBVersion& version) override;
    void versionIDChanged(unsigned int versionID) override;
    void spaceChanged(unsigned int spaceID) override;

    // Only the singleton holder makes one.
    CApiReplyCache();
    ~CApiReplyCache() override;
    CApiReplyCache(const CApiReplyCache&) = delete;
    CApiReplyCache& operator=(const CApiReplyCache&) = delete;

private:
    struct CEntry
    {
        QString m_Key;
        CScope m_Scope;
        QByteArray m_Text;
        QByteArray m_Compressed;
        QDate m_Day;

        qint64 bytes() const { return qint64(m_Text.size()) + m_Compressed.size(); }
    };

    // A change heard, as the drop rules read it.
    struct CChange
    {
        enum Kind { File, Version, VersionID, Space, All };
        Kind m_Kind = All;
        quint32 m_SpaceID = 0;
        quint32 m_ID = 0;
        QString m_Folder;
    };
    // The last changes heard, for the replies being made meanwhile.
    static const int c_LogSize = 4096;

    // Whether the change may alter a reply of that scope.
    static bool drops(const CChange& change, const CScope& scope);
    // Notes the change and drops the replies it may alter.
    void heard(const CChange& change);
    // Connects to the switchboard of the moment (tests make new ones).
    void followSwitchBoard();
    // The Spaces as the manager holds them now.
    static QList<QSharedPointer<CSpace>> spacesNow(const QList<quint32>& spaceIDs);
    // Drops the least recently used replies beyond the bounds; the mutex
    // held.
    void trim();
    // Drops the entries the test admits; the mutex held.
    template <class Test>
    void dropWhere(Test test);
    void fileInSpaceChanged(quint32 spaceID, quint32 fileID);

    mutable QMutex m_Mutex;
    // Most recently used first.
    std::list<CEntry> m_Entries;
    qint64 m_Bytes = 0;
    quint64 m_Changes = 0;
    // The changes numbered m_Changes - m_Log.size() up to m_Changes.
    std::deque<CChange> m_Log;
    // Lives with the connections to the switchboard, which go with it.
    std::unique_ptr<QObject> m_Receiver;
    QPointer<QObject> m_Board;
};
