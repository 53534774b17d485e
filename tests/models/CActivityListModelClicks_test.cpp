// A click on an activity row: the log entry behind it decides which show
// signal the list emits, with the Space's screen, the trash flag and the
// path components of the file it concerns.
#include "CActivityWorld.h"

#include "core/CSpace.h"
#include "db/CDBFile.h"

#include "support/CLogCapture.h"

#include <QSignalSpy>

namespace {

using ActivityMeta = CDBLogMetaType;

constexpr quint32 kClickRootFile = 9201;  // a file in Space 3's root folder
constexpr quint32 kClickSubFile = 9202;   // a file in a sub-folder
constexpr quint32 kClickTrashedFile = 9203;   // a trashed file in the root folder

class ActivityClickTest : public CActivityWorld
{
protected:
    void SetUp() override
    {
        CActivityWorld::SetUp();
        ASSERT_TRUE(m_World.addSpace(6, {{"OriginalName", QStringLiteral("Old")}, {"Phase", int(CSpace::P_ARCHIVED)}}));
        ASSERT_TRUE(addFile(9200, 1 | 4, QStringLiteral(""), QStringLiteral("/")));
        ASSERT_TRUE(addFile(kClickRootFile, 4, QStringLiteral("/"), QStringLiteral("a.txt")));
        ASSERT_TRUE(addFile(9204, 1 | 4, QStringLiteral("/"), QStringLiteral("sub")));
        ASSERT_TRUE(addFile(kClickSubFile, 4, QStringLiteral("/sub/"), QStringLiteral("b.txt")));
        ASSERT_TRUE(addFile(kClickTrashedFile, 2 | 4, QStringLiteral("/"), QStringLiteral("gone.txt")));
        m_World.reload();
        ASSERT_EQ(m_World.space(3)->getLocalSpaceRootFileID(), 9200u);
        m_Model = std::make_unique<CActivityListModel>(CAbstractListModel::SSID_None, QStringLiteral("activity"));
    }
    void TearDown() override
    {
        m_Model.reset();
        CActivityWorld::TearDown();
    }
    static bool addFile(quint32 id, quint32 flags, const QString& path, const QString& name)
    {
        const bool trashed = flags & 2;
        return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, "
                                                "GlobalID, Path, Name, TrashTime, TrasherID) "
                                                "VALUES (?, 3, 21, ?, 1.0e12, ?, ?, ?, ?, ?)"),
                                 {id, flags, QByteArray::number(id).rightJustified(32, 'F'), path, name,
                                  trashed ? 1.0e12 : 0.0, trashed ? 21 : 0});
    }

    // The one show signal a click on the activity gave, as its name and
    // arguments; "none" when there was none.
    QPair<QString, QVariantList> click(const CActivityID& id)
    {
        static const char* const names[] = {"showUser",          "showAddress",
                                            "showSpaceComment",  "showFileVersionComment",
                                            "showFileVersion",   "showFileVersionInformation",
                                            "showSpaceInfo",     "showProfile",
                                            "showSettings"};
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const char* name : names) {
            const QMetaObject* meta = m_Model->metaObject();
            for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
                const QMetaMethod method = meta->method(i);
                if (method.methodType() == QMetaMethod::Signal && method.name() == name)
                    spies.push_back(std::make_unique<QSignalSpy>(m_Model.get(), method));
            }
        }
        CModelData row;
        row.insert(R::ActivityID, QVariant::fromValue(id));
        m_Model->activityClicked(row);
        EXPECT_TRUE(drainFetch());
        QPair<QString, QVariantList> result{QStringLiteral("none"), {}};
        int emitted = 0;
        for (size_t i = 0; i < spies.size(); ++i) {
            emitted += spies[i]->count();
            if (!spies[i]->isEmpty())
                result = {QString::fromLatin1(spies[i]->signal()).section(QLatin1Char('('), 0, 0),
                          spies[i]->first()};
        }
        EXPECT_LE(emitted, 1);
        return result;
    }

    std::unique_ptr<CActivityListModel> m_Model;
};

TEST_F(ActivityClickTest, theEntryDecidesWhatAClickShows)
{
    const QDateTime t = localAt(-1, QTime(9, 0));
    const QVariantList inRoot = CDBFile::mkTargetFileComponent(3, 9200, kClickRootFile, QStringLiteral("a.txt"));
    const QVariantList trashedInRoot = CDBFile::mkTargetFileComponent(3, 9200, kClickTrashedFile, QStringLiteral("gone.txt"));
    const QVariantList inSub = CDBFile::getPathComponents(3, kClickSubFile, QStringLiteral("/sub/b.txt"), false);
    ASSERT_GE(inSub.size(), 3);

    struct Case
    {
        const char* name;
        Written entry;
        QString signal;
        QVariantList args;
    } cases[] = {
        {"memberOfArchivedSpace", write(6, t, CDBLogType::LT_UserJoined, 107, 7, {{ActivityMeta::LMT_UserID, 9}}),
         "showUser", {6u, true, 9u}},
        {"trashedFile", write(3, t, CDBLogType::LT_FileTrashed, 107, 7, {{ActivityMeta::LMT_FileID, kClickTrashedFile}}),
         "showFileVersionInformation", {3u, false, true, kClickTrashedFile, 0u, trashedInRoot}},
        {"spaceCommentOnTrashedFile",
         write(3, t, CDBLogType::LT_SpaceCommentCreated, 107, 7, {{ActivityMeta::LMT_FileID, kClickTrashedFile}, {ActivityMeta::LMT_CommentID, 77}}),
         "showSpaceComment", {3u, false, false, 77u}},
        {"versionInRoot",
         write(3, t, CDBLogType::LT_VersionAdded, 107, 7, {{ActivityMeta::LMT_FileID, kClickRootFile}, {ActivityMeta::LMT_VersionID, 301}}),
         "showFileVersion", {3u, false, false, kClickRootFile, 301u, inRoot}},
        {"versionInSubFolder",
         write(3, t, CDBLogType::LT_VersionAdded, 108, 8, {{ActivityMeta::LMT_FileID, kClickSubFile}, {ActivityMeta::LMT_VersionID, 302}}),
         "showFileVersion", {3u, false, false, kClickSubFile, 302u, inSub}},
        {"versionComment",
         write(3, t, CDBLogType::LT_CommentCreated, 107, 7,
               {{ActivityMeta::LMT_FileID, kClickRootFile}, {ActivityMeta::LMT_VersionID, 301}, {ActivityMeta::LMT_CommentID, 78}}),
         "showFileVersionComment", {3u, false, false, kClickRootFile, 301u, 78u, inRoot}},
        {"mailOfTypeFour",
         write(3, t, CDBLogType::LT_EmailNotificationSent, 107, 7, {{ActivityMeta::LMT_NotificationMessageType, 4}}),
         "none", {}},
        {"storageRequestMail",
         write(3, t, CDBLogType::LT_EmailNotificationFailedToSend, 107, 7, {{ActivityMeta::LMT_NotificationMessageType, 2}}),
         "showSettings", {}},
        {"diskSpaceWithoutSpace", write(0, t, CDBLogType::LT_NoDiskFreeSpace), "showSettings", {}},
        {"diskSpaceOfSpace", write(3, t, CDBLogType::LT_RunningOutOfDiskSpace), "showSpaceInfo", {3u, false, false}},
        {"invitationWithoutSpace", write(0, t, CDBLogType::LT_InvitationReceived, 55, 0), "showAddress", {55u}},
        {"profileChange",
         write(0, t, CDBLogType::LT_UserProfileEmailChanged, 107, 7, {{ActivityMeta::LMT_AddressID, 56}}), "showAddress", {56u}},
        {"ownEmail", write(0, t, CDBLogType::LT_UserRegEmailChanged), "showProfile", {}},
        {"temporaryError", write(3, t, CDBLogType::LT_TemporaryError), "none", {}},
    };
    loadFeed({0, 3, 6});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A detail row is clicked like its group row.
        for (const CActivityID& id : {c.entry.group, c.entry.detail()}) {
            const QPair<QString, QVariantList> shown = click(id);
            EXPECT_EQ(shown.first, c.signal);
            ASSERT_EQ(shown.second.size(), c.args.size());
            for (int i = 0; i < c.args.size(); ++i)
                EXPECT_EQ(shown.second.at(i), c.args.at(i)) << i;
        }
    }
}

TEST_F(ActivityClickTest, clicksWithoutAnAnswerShowNothing)
{
    const Written noFile = write(3, localAt(-1, QTime(9, 0)), CDBLogType::LT_CommentCreated, 107, 7,
                                 {{ActivityMeta::LMT_VersionID, 301}, {ActivityMeta::LMT_CommentID, 79}});
    const CActivityID gone(CDBLogType::LT_FileAdded, 3, noFile.group.getJulianDay(), 1, 1, 999999);
    loadFeed({3});
    CLogCapture log;
    EXPECT_EQ(click(noFile.group).first, QStringLiteral("none"));
    EXPECT_EQ(click(gone).first, QStringLiteral("none"));
    m_Model->activityClicked(CModelData());
    EXPECT_EQ(log.assertions(QStringLiteral("logMetas.value(CDBLogMetaType::LMT_FileID).getValue()")), 1);
    // An activity the feed no longer holds is gone, not a fault.
    EXPECT_EQ(log.count(QStringLiteral("clicked activity is gone")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("checkItem(item)")), 1);
    EXPECT_EQ(log.assertions(), 2);

    // A list gone before the answer gets none.
    CModelData row;
    row.insert(R::ActivityID, QVariant::fromValue(noFile.group));
    m_Model->activityClicked(row);
    m_Model.reset();
    EXPECT_TRUE(drainFetch());
}

} // namespace
