// The media update against the stand-in, and DumpFile on real files: names
// from the server stay inside the folder, digests are checked, and a failed
// write leaves the earlier file.
#include "CRegistrationTest.h"

#include "RegServerCom/DumpFile.h"
#include "cryptography/CHashMd5.h"
#include "support/CLogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RegistrationMediaTest : public RegistrationTest
{
protected:
    void SetUp() override
    {
        RegistrationTest::SetUp();
        ASSERT_TRUE(m_Folder.isValid());
    }

    void setMedia(const QJsonObject& media)
    {
        standIn().control("POST", QStringLiteral("set"), {{QStringLiteral("media"), media}});
    }

    QStringList written() const { return QDir(m_Folder.path()).entryList(QDir::Files, QDir::Name); }

    CRegResult::Code update(CRegistration& reg)
    {
        return reg.requestMediaUpdate(42, CPath(m_Folder.path()), QStringLiteral("acme"), QStringLiteral("de"));
    }

    QTemporaryDir m_Folder;
};

} // namespace

TEST_F(RegistrationMediaTest, mainOnlyWritesTheFileAndItsCompanion)
{
    CRegistration reg(QStringLiteral("TestReg"));
    setMedia({{"main", QJsonObject{{"name", "banner.v2.png"}, {"file_b64", b64("PNG")}, {"html_b64", b64("<p/>")}}}});
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(update(reg), CRegResult::eRegOK);
    EXPECT_EQ(written(), QStringList({QStringLiteral("banner.html"), QStringLiteral("banner.v2.png")}));
    EXPECT_EQ(fileBytes(m_Folder.filePath(QStringLiteral("banner.v2.png"))), QByteArray("PNG"));
    EXPECT_EQ(fileBytes(m_Folder.filePath(QStringLiteral("banner.html"))), QByteArray("<p/>"));
    EXPECT_EQ(body("getMediaUpdate"), "<enduser><deviceid>42</deviceid>" + kVersion +
                                          "<distrib>acme</distrib><language>de</language></enduser>");
    EXPECT_EQ(log.count(QStringLiteral("Could not write banner")), 0);
}

TEST_F(RegistrationMediaTest, digestsDecideWhatIsWritten)
{
    CRegistration reg(QStringLiteral("TestReg"));
    // An upper-case digest for the main file, a wrong one for its page; the
    // wizard has no file at all.
    setMedia({{"main", QJsonObject{{"name", "m.png"},
                                   {"file_b64", b64("M")},
                                   {"md5", QString::fromLatin1(CHashMd5::hash(QByteArray("M")).toHex().toUpper())},
                                   {"html_b64", b64("page")},
                                   {"md5html", "00"}}},
              {"wizard", QJsonObject{{"name", "w.png"}, {"file_b64", ""}, {"html_b64", b64("w")}}}});
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(update(reg), CRegResult::eRegOK);
    EXPECT_EQ(written(), QStringList({QStringLiteral("m.png"), QStringLiteral("w.html")}));
    EXPECT_EQ(log.count(QStringLiteral("Could not write banner")), 1);
}

TEST_F(RegistrationMediaTest, namesThatAreNoFileNameOfTheFolderAreSkipped)
{
    CRegistration reg(QStringLiteral("TestReg"));
    const QString outside = QDir(m_Folder.path()).absoluteFilePath(QStringLiteral("../kl_media_escape.png"));
    QFile::remove(outside);
    for (const char* name : {"../kl_media_escape.png", "sub/x.png", "..", ""}) {
        setMedia({{"main", QJsonObject{{"name", name}, {"file_b64", b64("X")}, {"html_b64", b64("H")}}},
                  {"wizard", QJsonObject{{"name", "ok.png"}, {"file_b64", b64("W")}, {"html_b64", ""}}}});
        CLogCapture log(CLog::LL_Debug);
        EXPECT_EQ(update(reg), CRegResult::eRegOK) << name;
        EXPECT_EQ(log.count(QStringLiteral("Could not write banner")), 1) << name;
        EXPECT_EQ(written(), QStringList({QStringLiteral("ok.png")})) << name;
        EXPECT_FALSE(QFile::exists(outside)) << name;
    }

    ASSERT_TRUE(fault({{"command", "getMediaUpdate"}, {"action", "exception"}, {"primary", -30002}}));
    EXPECT_EQ(update(reg), CRegResult::eRegNotSupported);
}

TEST(DumpFile, writesWholeFilesAndReportsWhereItFailed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("f.bin"));
    DumpFile file;
    EXPECT_FALSE(file.hasPath());
    file.setFilePath(CPath(path));
    EXPECT_TRUE(file.hasPath());

    CSErrorBuffer errors;
    EXPECT_TRUE(file.readFile(errors).isNull());
    EXPECT_TRUE(errors.isFileNotFound());

    EXPECT_TRUE(file.writeFile(QByteArray("first"), errors));
    CSVarbin read;
    EXPECT_TRUE(file.readFile(&read, errors));
    EXPECT_EQ(read.copyAsByteArray(), QByteArray("first"));
    read.setNull(false);
    // The buffers are plain records: their owner frees them.
    CSVarbin second = CSVarbin::copyFromByteArray("2nd");
    EXPECT_TRUE(file.writeFile(second, errors));
    second.setNull(false);
    EXPECT_EQ(file.readFile(errors), QByteArray("2nd"));

    // A folder that is not there fails at the opening: the file's own text
    // and the path.
    const QString missing = folder.filePath(QStringLiteral("none/f.bin"));
    DumpFile nowhere{CPath(missing)};
    CSErrorBuffer failure;
    EXPECT_FALSE(nowhere.writeFile(QByteArray("x"), failure));
    EXPECT_EQ(failure.getCode(), -1);
    const QString message = QString::fromUtf8(failure.getMessage());
    EXPECT_TRUE(message.endsWith(QStringLiteral(": ") + missing)) << message.toStdString();
    EXPECT_FALSE(message.startsWith(QStringLiteral(": "))) << message.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(DumpFile, aFailedWriteLeavesTheEarlierFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("banner.png"));
    DumpFile file{CPath(path)};
    CSErrorBuffer errors;
    ASSERT_TRUE(file.writeFile(QByteArray("earlier"), errors));

    // The process may write no more than 1 KiB into any file: the write of
    // 64 KiB fails half-way.
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = file.writeFile(QByteArray(64 * 1024, 'x'), errors);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(errors.getCode(), -1);
    EXPECT_EQ(fileBytes(path), QByteArray("earlier"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("banner.png")}));
}
