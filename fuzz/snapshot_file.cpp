// Fuzzes the snapshot load with outside bytes as the file of a snapshot of a
// fixture Space (a snapshot blob is uploaded by another member): each input
// is checked against the database (load without inserting) and then loaded
// with inserting, and the Space's rows are put back as they were before the
// next input. No input may crash, leak or leave the load running away.
//
// Long run by hand:
//   build/test/fuzz/fuzz_snapshot_file -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
//       -max_total_time=3600 fuzz/corpus/snapshot_file
#include "FuzzSupport.h"

#include "core/CSpace.h"
#include "core/CTask.h"
#include "core/CUserManager.h"
#include "cryptography/CSAES.h"
#include "fs/CFile.h"
#include "snapshots/CSnapshot.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const QByteArray kSpaceGlobalID("FUZZSPACEFUZZSPACEFUZZSPACEFUZZS");
const QByteArray kSnapshotID("FUZZSNAPFUZZSNAPFUZZSNAPFUZZSNAP");

// A task that may always go on, as the snapshot task on a joining device.
class CGoTask : public CTask
{
public:
    void performTask() override {}
    bool isRunnable(bool, bool) override { return true; }

protected:
    CGoTask()
        : CTask(T_Snapshot, QStringLiteral("FuzzTask"), QStringLiteral("loads snapshots"), -1)
    {
    }
};

struct World
{
    QTemporaryDir home;
    std::unique_ptr<CTestSpaces> spaces;
    std::unique_ptr<CTask> task;
};

World* s_World = nullptr;
bool s_Exiting = false;

bool exec(const char* statement)
{
    return CTestSpaces::exec(QLatin1String(statement));
}

// The fixture Space: alice (local, creator and owner) and bob with a device
// each; whatever a load inserted is removed again.
void restore()
{
    for (const char* statement :
         {"DELETE FROM tbl_file WHERE SpaceID = 3", "DELETE FROM tbl_version WHERE SpaceID = 3",
          "DELETE FROM tbl_comment WHERE SpaceID = 3", "DELETE FROM tbl_publishedversion WHERE SpaceID = 3",
          "DELETE FROM tbl_log WHERE SpaceID = 3", "DELETE FROM tbl_logdetail WHERE SpaceID = 3",
          "DELETE FROM tbl_logmeta WHERE SpaceID = 3", "DELETE FROM tbl_inbox WHERE SpaceID = 3",
          "DELETE FROM tbl_spacemeta WHERE SpaceID = 3", "DELETE FROM tbl_device WHERE ID NOT IN (20, 21)",
          "DELETE FROM tbl_user WHERE ID NOT IN (10, 11)", "DELETE FROM tbl_addressbook WHERE ID NOT IN (1000, 2011)",
          "UPDATE tbl_space SET SpaceCreator = 10, SpaceOwner = 10, ServerVersionCount = 0 WHERE ID = 3"})
        exec(statement);
    s_World->spaces->reload();
    CUserManager::instance()->clearAddressBook();
    CUserManager::instance()->initAddressBook();
}
} // namespace

// Leaks are checked after every input. The SQL driver's per-thread caches of
// the world's connection outlive the world at exit and are no input's doing:
// the check at exit alone is left out.
extern "C" int __lsan_is_turned_off()
{
    return s_Exiting ? 1 : 0;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // KL_FUZZ_VERBOSE keeps the log lines, to see why a fixture fails.
    if (!qEnvironmentVariableIsSet("KL_FUZZ_VERBOSE"))
        qInstallMessageHandler(quiet);
    // The random source refuses to serve before it is seeded, as at boot.
    const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    CSAES::aes_sead_openssl(stamp.constData(), stamp.size(), 4711);
    s_World = new World;
    // The data folder (and its snapshots folder) lies in a home of its own.
    qputenv("HOME", s_World->home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (s_World->home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (s_World->home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    static QCoreApplication app(*argc, *argv);
    // The world goes before the application and the statics it uses, so that
    // its database connections are closed and nothing counts as leaked.
    std::atexit([] {
        s_Exiting = true;
        delete s_World;
        s_World = nullptr;
    });
    s_World->spaces.reset(new CTestSpaces);
    s_World->task.reset(CTask::create<CGoTask>());
    CTestSpaces& spaces = *s_World->spaces;
    check(spaces.isValid());
    check(spaces.addSpace(3, {{QStringLiteral("LocalUser"), 10},
                              {QStringLiteral("LocalDevice"), 20},
                              {QStringLiteral("SpaceCreator"), 10},
                              {QStringLiteral("SpaceOwner"), 10},
                              {QStringLiteral("GlobalID"), kSpaceGlobalID}}));
    check(spaces.addMember(3, 10, QStringLiteral("alice"), 0x7FF, 20, QStringLiteral("DEVALICE")));
    check(spaces.addMember(3, 11, QStringLiteral("bob"), 0x7FF, 21, QStringLiteral("DEVBOB")));
    restore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
// The connection's statement caches and the Space's lazy members are made
// on first use and live for the process: one run before libFuzzer counts.
void warmUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const uint8_t spaceOnly[] = {0x0a, 0, 0, 0, 0, 0, 0, 0, 0x44, 0, 0, 3, 5, 0x18, 0xfc};
    LLVMFuzzerTestOneInput(spaceOnly, sizeof(spaceOnly));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    warmUp();
    CSpace* space = s_World->spaces->space(3).data();
    check(space);
    CSnapshot snapshot(space, s_World->task.get());
    const CPath path = snapshot.getTempSnapshotPath(true, kSnapshotID);
    check(!path.isEmpty());
    {
        QFile file(path.absolutePathAndName(false, false));
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    snapshot.load(kSnapshotID, false);
    snapshot.load(kSnapshotID, true);
    CFile::remove(path);
    restore();
    return 0;
}
