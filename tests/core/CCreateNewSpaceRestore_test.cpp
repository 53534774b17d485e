// Restoring and activating Spaces that exist locally: the phase they move
// to, what is stored, and what a refused point-in-time recovery leaves.
#include "CSpaceCreatorTestSupport.h"

#include <QSignalSpy>

namespace {

class CCreateNewSpaceRestoreTest : public CSpaceCreatorTest
{
protected:
    QSharedPointer<CSpace> spaceIn(quint32 id, CSpace::Phase phase, const QString& folder,
                                   QVariantHash columns = QVariantHash())
    {
        QDir().mkpath(at(folder).absolutePathAndName());
        columns.insert(QStringLiteral("Phase"), unsigned(phase));
        columns.insert(QStringLiteral("SpaceRoot"), at(folder).absolutePathAndName());
        return load(id, columns);
    }
    static CSpace::Phase phaseOf(quint32 id)
    {
        return CSpace::Phase(spaceColumn(id, QStringLiteral("Phase")).toUInt() & 0xFFFFu);
    }
};

TEST_F(CCreateNewSpaceRestoreTest, eachPhaseMovesToItsRecoveryPhase)
{
    struct Case
    {
        CSpace::Phase before;
        CSpace::Phase after;
        bool backupRootStored;
    };
    const Case cases[] = {
        {CSpace::P_ARCHIVED, CSpace::P_INIT_RECOVER, true},
        {CSpace::P_ACTIVE, CSpace::P_RECOVER_BACKUPFS, true},
        {CSpace::P_PIT_RECOVERED, CSpace::P_RECOVER_BACKUPFS, true},
        {CSpace::P_JOINING, CSpace::P_RECOVER_DELINFS, true},
        {CSpace::P_USER_LEAVING_DEL, CSpace::P_RECOVER_DELINFS, true},
        {CSpace::P_USER_LEFT_ARCHIVE, CSpace::P_USER_LEFT_ARCHIVE, true},
        {CSpace::P_USER_LEFT_DELETE, CSpace::P_USER_LEFT_DELETE, true},
    };
    quint32 id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(CSpace::phaseName(c.before).toStdString());
        ++id;
        const QSharedPointer<CSpace> space = spaceIn(id, c.before, QStringLiteral("old/S%1").arg(id));
        ASSERT_TRUE(space);
        m_Calls.clear();
        CCreateNewSpace creator;
        QSignalSpy modified(&creator, &CCreateNewSpace::doSpaceModified);
        ASSERT_TRUE(creator.restoreOrActivateSpace(space, QStringLiteral("N%1").arg(id), at(QStringLiteral("new")),
                                                   at(QStringLiteral("backup")), COptional<bool>(),
                                                   COptional<bool>(), false, 0, false))
            << creator.getErrorMsg().toStdString();
        EXPECT_TRUE(creator.getErrorMsg().isEmpty());
        EXPECT_EQ(phaseOf(id), c.after);
        EXPECT_EQ(spaceColumn(id, QStringLiteral("SpaceRoot")).toString(),
                  at(QStringLiteral("new/N%1").arg(id)).absolutePathAndName());
        EXPECT_EQ(spaceColumn(id, QStringLiteral("BackupSpaceRoot")).toString(),
                  c.backupRootStored ? at(QStringLiteral("backup")).absolutePathAndName() : QString());
        EXPECT_EQ(modified.count(), 1);
        const bool parcel = m_Calls.calls().contains(
            QStringLiteral("parcel %1 1 1 0").arg(QString::fromLatin1(space->getGlobalSpaceID())));
        EXPECT_EQ(parcel, c.before == CSpace::P_ARCHIVED);
        EXPECT_EQ(space->getSpaceRoot(), at(QStringLiteral("new/N%1").arg(id)));
    }
}

TEST_F(CCreateNewSpaceRestoreTest, aSpaceWithAPointInTimeSnapshotIsRecoveredFromScratch)
{
    const QSharedPointer<CSpace> space =
        spaceIn(3, CSpace::P_ACTIVE, QStringLiteral("old/Three"), {{QStringLiteral("PointInTimeSnapshotID"), 5}});
    ASSERT_TRUE(space);
    ASSERT_EQ(space->getPointInTimeSnapshotID(), 5u);
    CCreateNewSpace creator;
    ASSERT_TRUE(creator.restoreOrActivateSpace(space, QString(), at(QStringLiteral("new")), at(QStringLiteral("b")),
                                               COptional<bool>(), COptional<bool>(), false, 0, false))
        << creator.getErrorMsg().toStdString();
    EXPECT_EQ(phaseOf(3), CSpace::P_RECOVER_DELINFS);
    EXPECT_EQ(spaceColumn(3, QStringLiteral("BackupSpaceRoot")).toString(), QString());
}

TEST_F(CCreateNewSpaceRestoreTest, aRefusedFolderOrAnUnknownSnapshotChangesNothing)
{
    addZoda3Host(QStringLiteral("3.7.5"));
    const QSharedPointer<CSpace> space = loadOnZoda3Host(4, 0x7FF, {{QStringLiteral("SpaceRoot"),
                                                                      at(QStringLiteral("old/Four")).absolutePathAndName()}});
    ASSERT_TRUE(space);
    const QVariantList before = {spaceColumn(4, QStringLiteral("Phase")), spaceColumn(4, QStringLiteral("SpaceRoot")),
                                 spaceColumn(4, QStringLiteral("Mode")), spaceColumn(4, QStringLiteral("Flags"))};
    auto unchanged = [&] {
        EXPECT_EQ(QVariantList({spaceColumn(4, QStringLiteral("Phase")), spaceColumn(4, QStringLiteral("SpaceRoot")),
                                spaceColumn(4, QStringLiteral("Mode")), spaceColumn(4, QStringLiteral("Flags"))}),
                  before);
    };

    CHostTransferDouble::Answer listed;
    ATransfer::CSpacePITSnapshotData snapshot;
    snapshot.mSnapshotId = 8;
    listed.snapshots = {snapshot};
    m_Host.setStandingAnswer(QStringLiteral("listsnap"), listed);
    CCreateNewSpace creator;
    EXPECT_FALSE(creator.restoreOrActivateSpace(space, QString(), at(QStringLiteral("new")), CPath(), COptional<bool>(),
                                                COptional<bool>(), false, 9, false));
    EXPECT_EQ(creator.getErrorMsg(), QStringLiteral("An internal error occured."));
    unchanged();

    // A folder inside another Space.
    ASSERT_TRUE(spaceIn(5, CSpace::P_ACTIVE, QStringLiteral("others/Five")));
    EXPECT_FALSE(creator.restoreOrActivateSpace(space, QString(), at(QStringLiteral("others/Five")), CPath(),
                                                COptional<bool>(), COptional<bool>(), false, 0, false));
    EXPECT_TRUE(creator.getErrorMsg().contains(QStringLiteral("located in an existing Space")))
        << creator.getErrorMsg().toStdString();
    unchanged();

    // A new name is one folder name inside the parent, never a way out of it.
    for (const char* name : {"../Out", "a/b", "..", "."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(creator.restoreOrActivateSpace(space, QString::fromLatin1(name), at(QStringLiteral("new")),
                                                    CPath(), COptional<bool>(), COptional<bool>(), false, 0, false));
        EXPECT_TRUE(creator.getErrorMsg().endsWith(QStringLiteral("Invalid Space name.")))
            << creator.getErrorMsg().toStdString();
        unchanged();
    }

    // The listed snapshot is taken.
    ASSERT_TRUE(creator.restoreOrActivateSpace(space, QString(), at(QStringLiteral("new")), CPath(), COptional<bool>(),
                                               COptional<bool>(), false, 8, false))
        << creator.getErrorMsg().toStdString();
    EXPECT_EQ(spaceColumn(4, QStringLiteral("Mode")).toInt(), int(CSpace::M_PointInTimeRecovery));
    EXPECT_EQ(space->getPointInTimeSnapshotID(), 8u);
}

TEST_F(CCreateNewSpaceRestoreTest, anUnknownSpaceCannotBeEntered)
{
    // A Space object the manager has no row for.
    const QSharedPointer<CSpace> space(new CSpace(99));
    CCreateNewSpace creator;
    EXPECT_FALSE(creator.restoreOrActivateSpace(space, QString(), CPath(), CPath(), COptional<bool>(),
                                                COptional<bool>(), false, 0, false));
    EXPECT_EQ(creator.getErrorMsg(), QStringLiteral("Unable to enter Space."));
    EXPECT_FALSE(creator.restoreOrActivateSpace(QSharedPointer<CSpace>(), QString(), CPath(), CPath(),
                                                COptional<bool>(), COptional<bool>(), false, 0, false));
}

} // namespace

// A left Space joined again into the folder the person names keeps that
// folder until its first set-up; without a named folder the program chooses.
TEST_F(CCreateNewSpaceRestoreTest, aNamedFolderIsMarkedToBeTakenAsItStands)
{
    struct Case
    {
        const char* what;
        bool named;
    };
    quint32 id = 40;
    for (const Case& c : {Case{"named", true}, Case{"not named", false}}) {
        SCOPED_TRACE(c.what);
        ++id;
        const QString folder = QStringLiteral("kept/S%1").arg(id);
        const QSharedPointer<CSpace> space = spaceIn(id, CSpace::P_ARCHIVED, folder);
        ASSERT_TRUE(space);
        CCreateNewSpace creator;
        ASSERT_TRUE(creator.restoreOrActivateSpace(space, QStringLiteral("S%1").arg(id),
                                                   c.named ? at(QStringLiteral("kept")) : CPath(), CPath(),
                                                   COptional<bool>(), COptional<bool>(), false, 0, false))
            << creator.getErrorMsg().toStdString();
        EXPECT_EQ(phaseOf(id), CSpace::P_INIT_RECOVER);
        const unsigned int options = spaceColumn(id, QStringLiteral("Phase")).toUInt() >> 16;
        EXPECT_EQ((options & unsigned(CSpace::PF_NamedFolder)) != 0, c.named);
        EXPECT_EQ(space->getPhaseOptions().testFlag(CSpace::PF_NamedFolder), c.named);
        if (c.named)
            EXPECT_EQ(space->getSpaceRoot(), at(folder));
    }
}
