// The world of the synchroniser tests: a real database file with Space 3,
// whose local member is user 10 with device 20 ("DEVICE-LOCAL"), and
// helpers that write the rows the synchroniser reads: incoming events,
// files, versions and activity entries.
#pragma once

#include "core/CSpace.h"
#include "events/CEvent.h"
#include "support/CTestSpaces.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <QString>

class CSyncWorld
{
public:
    static constexpr quint32 kSpaceID = 3;
    static constexpr quint32 kLocalUserID = 10;
    static constexpr quint32 kLocalDeviceID = 20;
    static const QByteArray kLocalDevice;
    static const QByteArray kOtherDevice;

    CSyncWorld();

    bool isValid() const { return m_Valid; }
    CTestSpaces& spaces() { return m_Spaces; }
    QSharedPointer<CSpace> space() const { return m_Spaces.space(kSpaceID); }

    // A valid event of another member read from the log, with a fixed time.
    static CEvent event(CEventType::EventType type);
    static CEvent createFile(const QByteArray& fileGlobalID, const QByteArray& versionGlobalID, const QString& path,
                             const QString& name, bool trashed = false);
    static CEvent moveFile(const QByteArray& fileGlobalID, const QString& newPath, const QString& newName,
                           bool targetTrashed = false);
    static CEvent deleteVersion(const QByteArray& versionGlobalID);
    static CEvent createDirectory(const QString& path, const QString& name);
    static CEvent moveDirectory(const QString& path, const QString& name, const QString& newPath,
                                const QString& newName, bool targetTrashed = false);

    // Stores the event in tbl_eventin and gives it the row's ID.
    static unsigned int insertIn(CEvent& event);
    // A tbl_file row of Space 3; returns its ID.
    static unsigned int addFile(const QByteArray& globalID, const QString& path, const QString& name,
                                quint32 flags = 4);
    static unsigned int addVersion(unsigned int fileID, const QByteArray& globalID);
    // A tbl_log row of Space 3 with its time stamp split into Date and Time.
    static unsigned int addLog(quint32 deviceID, quint32 flags, const QDateTime& time, unsigned int parent = 0);
    static bool addLogVersionMeta(unsigned int logID, unsigned int versionID);

    // Points the program's data folder at the archive tests' folder with an
    // empty version cache, so that blobs can be stored and found; Spaces
    // whose blobs go there need a GlobalID.
    static bool useEmptyVersionCache();

    static int count(const QString& table);
    static QList<unsigned int> ids(const QString& statement);

private:
    CTestSpaces m_Spaces;
    bool m_Valid = false;
};
