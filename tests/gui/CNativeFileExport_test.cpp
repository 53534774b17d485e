// The file export's targets and entries: one entry per version, prepared on
// FETCH from the Space folder; an export to another application completes
// with a copy in the extern folder that becomes the version that may come
// back; removals keep the files the entries were prepared from, and the
// clean-up removes the export folders but nothing inside a Space.
#include "CNativeFileExportWorld.h"

#include "RegServerCom/ALoginAccount.h"
#include "db/CDBVersion.h"
#include "kernel/CSwitchBoard.h"
#include "sync/COfflineArchiveManager.h"

#include "support/CLogCapture.h"
#include "support/TestHelperProcess.h"

#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>

namespace {

using NFE = CNativeFileExport;

class NativeFileExport : public NativeFileExportWorld
{
protected:
    // The export object's two state signals, in the order emitted.
    QStringList recordStateSignals()
    {
        QObject::connect(m_Export.get(), &NFE::exportTargetChanged, m_Export.get(),
                         [this](NFE::ExportTarget target) { m_Signals << QStringLiteral("target %1").arg(target); });
        QObject::connect(m_Export.get(), &NFE::allExportsAvailableChanged, m_Export.get(),
                         [this](bool on) { m_Signals << QStringLiteral("all %1").arg(on); });
        return m_Signals;
    }
    static unsigned int pinHolders(quint32 versionID)
    {
        return COfflineArchiveManager::instance()->getTemporaryPinHolders(versionID);
    }

    QStringList m_Signals;
};

} // namespace

TEST_F(NativeFileExport, anEntryIsMadeOncePerVersionAndPreparedOnlyWhileNotAvailable)
{
    CFileExportInfo* info = availableEntry(NFE::Preview);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->url(), QUrl::fromLocalFile(spaceRoot() + QStringLiteral("/a b.txt")));
    EXPECT_EQ(info->name(), QStringLiteral("a b.txt"));
    EXPECT_EQ(info->getData(), content());
    EXPECT_EQ(info->mimeType(), QStringLiteral("text/plain"));
    EXPECT_NE(pinHolders(kVersion) & CDBVersionFlag::TPH_FileExport, 0u);

    // Unpinned behind its back, the version would be pinned again by a
    // second preparation: there is none for an available entry. One asked
    // for before the entry became available (by the version's change when
    // its blob was asked for) may still be running: it ends first.
    ASSERT_TRUE(drainFetch());
    ASSERT_TRUE(COfflineArchiveManager::instance()->setVersionsTemporaryPinned(
        {kVersion}, CDBVersionFlag::TPH_FileExport, false, false));
    recordStateSignals();
    EXPECT_EQ(m_Export->addExport(kSpace, kFile, kVersion, NFE::Preview), info);
    EXPECT_EQ(m_Export->addExport(kSpace, kFile, kVersion, NFE::Email), info);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(pinHolders(kVersion), 0u);
    EXPECT_TRUE(m_Signals.isEmpty());
    EXPECT_EQ(info->exportTargets(), NFE::ExportTargets(NFE::Preview | NFE::Email));
    EXPECT_TRUE(m_Export->allExportsAvailable(NFE::Email));
}

TEST_F(NativeFileExport, refusedEntriesLeaveEverythingAsItWas)
{
    const struct
    {
        const char* name;
        uint space, file, version;
        NFE::ExportTarget target;
        bool inboxUser;
        QString assertion;
    } cases[] = {
        {"no Space", 0, kFile, kVersion, NFE::Preview, false, QStringLiteral("spaceID")},
        {"no file", kSpace, 0, kVersion, NFE::Preview, false, QStringLiteral("fileID")},
        {"no version", kSpace, kFile, 0, NFE::Preview, false, QStringLiteral("versionID")},
        {"no target", kSpace, kFile, kVersion, NFE::NoTarget, false, QStringLiteral("target != NoTarget")},
        {"an inbox user", kSpace, kFile, kVersion, NFE::ExternalApplication, true,
         QStringLiteral("!CKernel::sRegServer()->iAmInboxUser()")},
    };
    recordStateSignals();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_World->account()->m_InboxUser = c.inboxUser;
        CLogCapture log;
        EXPECT_EQ(m_Export->addExport(c.space, c.file, c.version, c.target), nullptr);
        EXPECT_EQ(log.assertions(c.assertion), 1);
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(pinHolders(kVersion), 0u);
    }
    // An inbox user is offered nothing either.
    EXPECT_EQ(m_Export->supportedExportTargets(QStringLiteral("a.pdf"), 10), NFE::ExportTargets());
    m_World->account()->m_InboxUser = false;
    CLogCapture log;
    EXPECT_EQ(m_Export->getInfo(kVersion), nullptr);
    EXPECT_EQ(m_Export->getInfo(0), nullptr);
    EXPECT_EQ(log.assertions(QStringLiteral("versionID")), 1);
    EXPECT_TRUE(m_Signals.isEmpty());
    EXPECT_EQ(m_Export->exportTarget(), NFE::NoTarget);
}

// The Linux desktop offers no target of its own for any file.
TEST_F(NativeFileExport, noTargetIsOfferedForAnyFile)
{
    EXPECT_EQ(m_Export->supportedExportTargets(QStringLiteral("report.pdf"), 1024), NFE::ExportTargets());
    EXPECT_EQ(m_Export->supportedExportTargets(QStringLiteral("photo.jpg")), NFE::ExportTargets());
    EXPECT_EQ(m_Export->supportedExportTargets(QUrl::fromLocalFile(spaceRoot() + QStringLiteral("/a b.txt"))),
              NFE::ExportTargets());
    EXPECT_FALSE(m_Export->smartOfficeSupported(QStringLiteral("a.docx"), kFile));
    EXPECT_FALSE(m_Export->canPrintData("x"));
    CLogCapture log;
    EXPECT_EQ(m_Export->supportedExportTargets(QString()), NFE::ExportTargets());
    EXPECT_EQ(m_Export->supportedExportTargets(QUrl(QStringLiteral("https://host.example/a.pdf"))),
              NFE::ExportTargets());
    EXPECT_EQ(log.assertions(QStringLiteral("!fileName.isEmpty()")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("fileUrl.isLocalFile()")), 1);
}

TEST_F(NativeFileExport, anExportToAnotherApplicationCompletesWithACopyThatMayComeBack)
{
    CFileExportInfo* info = availableEntry(NFE::ExternalApplication);
    ASSERT_NE(info, nullptr);
    recordStateSignals();

    // The preview and no target are no exports of their own.
    m_Export->exportTo(NFE::Preview);
    m_Export->exportTo(NFE::NoTarget);
    EXPECT_TRUE(m_Signals.isEmpty());

    m_Export->exportTo(NFE::ExternalApplication);
    EXPECT_EQ(m_Signals, (QStringList{"target 4", "all 1", "target 0", "all 0"}));
    const QString copy = externFolder() + QStringLiteral("/50/a b.txt");
    EXPECT_EQ(info->url(), QUrl::fromLocalFile(copy));
    EXPECT_EQ(fileSha256(copy), sha256(content()));
    // The Space-folder file it came from is untouched.
    EXPECT_EQ(fileSha256(spaceRoot() + QStringLiteral("/a b.txt")), sha256(content()));

    // Exported again, the copy is its own source: it stays whole.
    m_Export->exportTo(NFE::ExternalApplication);
    EXPECT_EQ(fileSha256(copy), sha256(content()));

    // The version that may come back keeps its entry without targets.
    m_Export->removeAllExports();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(m_Export->getInfo(kVersion), info);
    EXPECT_EQ(info->exportTargets(), NFE::ExportTargets());
    EXPECT_EQ(info->url(), QUrl::fromLocalFile(copy));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(pinHolders(kVersion), 0u);
}

// A preparation still waiting on FETCH when its entry goes pins the version
// after the removal unpinned it: it lets go once it ends.
TEST_F(NativeFileExport, aPreparationThatEndsAfterItsEntryWentLeavesNoPin)
{
    QObject guard;
    QSemaphore parked, resume;
    CModelDataFetcherController::execAsync(&guard, [&parked, &resume]() {
        parked.release();
        resume.acquire();
    });
    ASSERT_TRUE(parked.tryAcquire(1, 10000));
    EXPECT_NE(m_Export->addExport(kSpace, kFile, kVersion, NFE::Preview), nullptr);
    m_Export->removeAllExports();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resume.release();
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(m_Export->getInfo(kVersion), nullptr);
    EXPECT_EQ(pinHolders(kVersion), 0u);
}

TEST_F(NativeFileExport, anExportWaitsForAFileThatIsNotThereAndForTargetsWithoutVersions)
{
    recordStateSignals();
    CLogCapture log;
    m_Export->exportTo(NFE::Share);
    EXPECT_EQ(log.assertions(QStringLiteral("!exports.isEmpty()")), 1);
    EXPECT_EQ(m_Export->exportTarget(), NFE::Share);
    m_Export->resetExportTarget();

    // The file is missing from the Space folder: the entry stays waiting.
    ASSERT_TRUE(QFile::remove(spaceRoot() + QStringLiteral("/a b.txt")));
    CFileExportInfo* info = m_Export->addExport(kSpace, kFile, kVersion, NFE::ExternalApplication);
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(drainFetch());
    EXPECT_FALSE(info->available());
    m_Export->exportTo(NFE::ExternalApplication);
    EXPECT_EQ(m_Export->exportTarget(), NFE::ExternalApplication);
    EXPECT_FALSE(m_Export->allExportsAvailable());
    EXPECT_FALSE(info->createExternalExportCopy());
    EXPECT_FALSE(QFileInfo::exists(externFolder() + QStringLiteral("/50")));

    // Once the file is back and the version reported changed, the export
    // completes by itself.
    ASSERT_TRUE(writeFile(spaceRoot() + QStringLiteral("/a b.txt"), content()));
    m_Signals.clear();
    bool ok = false;
    emit CSwitchBoard::instance()->versionEntryChanged(CDBVersion::getEntryByID(kVersion, &ok));
    ASSERT_TRUE(modelsWaitUntil([this] { return m_Export->exportTarget() == NFE::NoTarget; }, 10000));
    EXPECT_EQ(m_Signals, (QStringList{"all 1", "target 0", "all 0"}));
    EXPECT_EQ(info->url(), QUrl::fromLocalFile(externFolder() + QStringLiteral("/50/a b.txt")));
}

TEST_F(NativeFileExport, removingEntriesKeepsTheFilesTheyWerePreparedFrom)
{
    CFileExportInfo* info = availableEntry(NFE::Preview);
    ASSERT_NE(info, nullptr);
    QPointer<CFileExportInfo> watched(info);
    recordStateSignals();
    m_Export->removeExport(kVersion, NFE::Preview);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(m_Export->getInfo(kVersion), nullptr);
    EXPECT_EQ(fileSha256(spaceRoot() + QStringLiteral("/a b.txt")), sha256(content()));

    // A preview's own copy goes with its entry, its folder too.
    info = availableEntry(NFE::Preview);
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->createExternalExportCopy(info->name(), true));
    const QString copy = externFolder() + QStringLiteral("/50/a b.txt");
    ASSERT_TRUE(QFileInfo::exists(copy));
    m_Export->removeExports(NFE::Preview);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(QFileInfo::exists(externFolder() + QStringLiteral("/50")));
    EXPECT_EQ(fileSha256(spaceRoot() + QStringLiteral("/a b.txt")), sha256(content()));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(pinHolders(kVersion), 0u);
}

// The copy's name comes from the screen: it may not leave its folder.
TEST_F(NativeFileExport, aCopyNamedOutsideItsFolderIsRefused)
{
    CFileExportInfo* info = availableEntry(NFE::Preview);
    ASSERT_NE(info, nullptr);
    for (const QString& name : {QStringLiteral("../x.txt"), QStringLiteral(".."), QStringLiteral("a/b.txt")}) {
        SCOPED_TRACE(name.toStdString());
        CLogCapture log;
        EXPECT_FALSE(info->createExternalExportCopy(name, true));
        EXPECT_EQ(log.assertions(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(externFolder() + QStringLiteral("/x.txt")));
    EXPECT_FALSE(QFileInfo::exists(externFolder() + QStringLiteral("/50/a")));
    EXPECT_EQ(info->url(), QUrl::fromLocalFile(spaceRoot() + QStringLiteral("/a b.txt")));
}

TEST_F(NativeFileExport, theCleanUpRemovesTheExportFolders)
{
    CFileExportInfo* info = availableEntry(NFE::ExternalApplication);
    ASSERT_NE(info, nullptr);
    m_Export->exportTo(NFE::ExternalApplication);
    ASSERT_TRUE(writeFile(path(QStringLiteral("data/previews/p.png")), "p"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("data/exports/e.zip")), "e"));
    ASSERT_TRUE(QFileInfo::exists(externFolder() + QStringLiteral("/50/a b.txt")));

    m_Export->cleanup();
    for (const QString& gone : {path(QStringLiteral("data/previews")), path(QStringLiteral("data/exports")),
                                externFolder()})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    EXPECT_EQ(fileSha256(spaceRoot() + QStringLiteral("/a b.txt")), sha256(content()));
    // It leaves the object usable.
    EXPECT_NE(availableEntry(NFE::Preview), nullptr);
}

// The setting's default puts the temporary export folder at the root of a
// Space named "Temp": the export writes no copy there and its clean-up
// removes nothing there, even where the folder bears the client's marker.
TEST_F(NativeFileExport, aSpaceWhereTheTemporaryExportFolderIsKeepsItsFiles)
{
    const QString temp = path(QStringLiteral("Temp"));
    ASSERT_TRUE(m_World->addSpace(4, {{QStringLiteral("OriginalName"), QStringLiteral("Temp")},
                                      {QStringLiteral("SpaceRoot"), temp}}));
    m_World->reload();
    const QStringList kept = {temp + QStringLiteral("/extern/50/plan.txt"), temp + QStringLiteral("/notes.txt"),
                              temp + QStringLiteral("/.keldarine-temporary-export")};
    for (const QString& file : kept)
        ASSERT_TRUE(writeFile(file, "members' file"));

    CFileExportInfo* info = availableEntry(NFE::ExternalApplication);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(NFE::externalExportPath(QStringLiteral("50"), true).isEmpty());
    m_Export->exportTo(NFE::ExternalApplication);
    EXPECT_EQ(m_Export->exportTarget(), NFE::ExternalApplication);
    EXPECT_EQ(info->url(), QUrl::fromLocalFile(spaceRoot() + QStringLiteral("/a b.txt")));
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/extern/50/a b.txt")));

    m_Export->cleanup();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QString& file : kept)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    // A data folder inside a Space loses nothing to the clean-up either.
    CSettings::instance()->setSetting(CSetting::DataPath, temp + QStringLiteral("/"));
    ASSERT_TRUE(writeFile(temp + QStringLiteral("/previews/shared.png"), "members' file"));
    m_Export->cleanup();
    EXPECT_TRUE(QFileInfo::exists(temp + QStringLiteral("/previews/shared.png")));
}

KL_TEST_HELPER(nativeFileExportRelease)
{
    QCoreApplication app(argc, argv);
    if (CNativeFileExport::exists() || CNativeFileExport::isDestroyed())
        return 10;
    if (!CNativeFileExport::instance() || !CNativeFileExport::exists())
        return 11;
    CNativeFileExport::release();
    if (CNativeFileExport::instance() || CNativeFileExport::exists() || !CNativeFileExport::isDestroyed())
        return 12;
    CNativeFileExport::release();
    return 0;
}

TEST(NativeFileExportLifetime, isNullOnceReleased)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("nativeFileExportRelease"));
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
}
