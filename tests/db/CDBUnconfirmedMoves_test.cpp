// The own moves the Space log has not brought back yet: only this device's
// moves of files and folders in the Space, not yet confirmed, newest per file
// and per place a folder left; what is added later is read by the next call.
#include "RecordTestSupport.h"
#include "db/CDBLog.h"
#include "db/CDBUnconfirmedMoves.h"

namespace {

class CDBUnconfirmedMovesTest : public CRecordTest
{
protected:
    // An entry of a file (fileID) or a folder (left at path and name).
    static unsigned int logged(unsigned int spaceID, unsigned int deviceID, CDBLogType::LogType type,
                               unsigned int fileID, CDBLogFlags::LogFlags flags = CDBLogFlags::LogFlags(),
                               const QString& path = QStringLiteral("/"), const QString& name = QStringLiteral("a"))
    {
        CDBLog log;
        log.setSpaceID(spaceID);
        log.setType(type);
        log.setUserID(8);
        log.setDeviceID(deviceID);
        log.setFlags(flags);
        log.setTimestamp(utc(QStringLiteral("2026-03-14T12:00:00.000Z")));
        log.setDetailString(0, path);
        log.setDetailString(1, name);
        log.setDetailString(2, QStringLiteral("/"));
        log.setDetailString(3, QStringLiteral("b"));
        log.addMeta(CDBLogMetaType::LMT_FileID, fileID);
        EXPECT_TRUE(log.insert());
        return log.getID();
    }
};

} // namespace

TEST_F(CDBUnconfirmedMovesTest, onlyTheDevicesUnconfirmedMovesInTheSpaceCount)
{
    const unsigned int own = logged(3, 20, CDBLogType::LT_FileRenamed, 7);
    const unsigned int renamed = logged(3, 20, CDBLogType::LT_FileRenamed, 7);
    const unsigned int trashed = logged(3, 20, CDBLogType::LT_FileTrashed, 8);
    logged(3, 21, CDBLogType::LT_FileMoved, 9);                                 // another device's
    logged(3, 20, CDBLogType::LT_FileMoved, 10, CDBLogFlags::LF_Synchronized); // back from the log
    logged(3, 20, CDBLogType::LT_FileChanged, 11);                              // no move
    logged(4, 20, CDBLogType::LT_FileMoved, 12);                                // another Space
    const unsigned int folder = logged(3, 20, CDBLogType::LT_FolderRenamed, 13, CDBLogFlags::LogFlags(),
                                       QStringLiteral("/docs/"), QStringLiteral("old"));

    CDBUnconfirmedMoves moves;
    ASSERT_TRUE(moves.update(3, 20, own));
    EXPECT_EQ(moves.newestOfFile(7), renamed);
    EXPECT_EQ(moves.newestOfFile(8), trashed);
    for (const unsigned int other : {9u, 10u, 11u, 12u, 13u})
        EXPECT_EQ(moves.newestOfFile(other), 0u) << other;
    EXPECT_EQ(moves.newestOfFolder(QStringLiteral("/docs/"), QStringLiteral("old")), folder);
    EXPECT_EQ(moves.newestOfFolder(QStringLiteral("/docs/"), QStringLiteral("OLD")), 0u);

    // Added since: read by the next call, from where the last one stopped.
    const unsigned int later = logged(3, 20, CDBLogType::LT_FileMoved, 8);
    ASSERT_TRUE(moves.update(3, 20, renamed));
    EXPECT_EQ(moves.newestOfFile(8), later);
    EXPECT_EQ(moves.newestOfFile(7), renamed);

    // An entry older than the first asked about starts the reading anew.
    CDBUnconfirmedMoves fromLater;
    ASSERT_TRUE(fromLater.update(3, 20, renamed));
    EXPECT_EQ(fromLater.newestOfFile(7), 0u);
    ASSERT_TRUE(fromLater.update(3, 20, 0));
    EXPECT_EQ(fromLater.newestOfFile(7), renamed);
}
