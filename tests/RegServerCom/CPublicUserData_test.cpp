// The public profile record, its upload with the profile picture, the blob
// download, and the picture folder, against the stand-in and real files.
#include "CRegistrationTest.h"

#include "RegServerCom/CPublicUserData.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "support/CLogCapture.h"

#include <QDir>
#include <QFile>

TEST(PublicUserData, packsOnlyTheFieldsThatAreSet)
{
    CPublicUserData data;
    EXPECT_EQ(data.packPublicUserData(), QString());
    data.setInitials(QStringLiteral("AB"));
    EXPECT_EQ(data.packPublicUserData(), QStringLiteral("<puddata><initials>AB</initials></puddata>"));
    data.setPhone(QStringLiteral(""));
    data.setFullName(QStringLiteral("A & B"));
    data.setMobile(QStringLiteral("&amp;"));
    data.setProfileEmail(QStringLiteral("\"q'<x>"));
    EXPECT_EQ(data.packPublicUserData(),
              QStringLiteral("<puddata><initials>AB</initials><fullname>A &amp; B</fullname>"
                             "<profileemail>&quot;q&#39;&lt;x&gt;</profileemail><phone></phone>"
                             "<mobile>&amp;amp;</mobile></puddata>"));

    CPublicUserData back;
    back.unpackPublicUserData(data.packPublicUserData());
    EXPECT_EQ(back.getFullName(), QStringLiteral("A & B"));
    EXPECT_EQ(back.getMobile(), QStringLiteral("&amp;"));
    EXPECT_EQ(back.getProfileEmail(), QStringLiteral("\"q'<x>"));
    EXPECT_TRUE(back.getProfilePictureID().isNull());
    EXPECT_EQ(back.packPublicUserData(), data.packPublicUserData());

    // Any root; absent fields become null and are left out again.
    back.unpackPublicUserData(QStringLiteral("<other><fullname>Only</fullname></other>"));
    EXPECT_EQ(back.packPublicUserData(), QStringLiteral("<puddata><fullname>Only</fullname></puddata>"));

    // Bad XML changes nothing and shows no profile in the log.
    CLogCapture log(CLog::LL_Debug);
    back.unpackPublicUserData(QStringLiteral("<puddata><fullname>Secret Person</fullname>"));
    back.unpackPublicUserData(
        QStringLiteral("<!DOCTYPE p [<!ENTITY e \"Secret Person\">]><puddata><fullname>&e;</fullname></puddata>"));
    EXPECT_EQ(back.getFullName(), QStringLiteral("Only"));
    EXPECT_EQ(log.count(QStringLiteral("Public User Data contains bad XML")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Secret Person")), 0);
}

TEST_F(RegistrationTest, setinfoSendsWhatItHasAndBlobsComeBack)
{
    makeCurrentHomeAccount();
    CRegistration reg(QStringLiteral("TestReg"));
    EXPECT_EQ(reg.setinfo(QString(), QString(), QString(), QString(), QByteArray()), CRegResult::eRegOK);
    EXPECT_EQ(body("setinfo"), kVersion);
    EXPECT_EQ(reg.setinfo(QStringLiteral("de"), QString(), QStringLiteral("profile-picture"), QStringLiteral("P1"),
                          QByteArray()),
              CRegResult::eRegOK);
    EXPECT_EQ(body("setinfo"), kVersion + "<language>de</language>");

    const QByteArray picture("\x89PNG picture", 12);
    EXPECT_EQ(reg.setinfo(QString(), QStringLiteral("<puddata><initials>AB</initials></puddata>"),
                          QStringLiteral("profile-picture"), QStringLiteral("P1"), picture),
              CRegResult::eRegOK);
    const QByteArray sent = body("setinfo");
    EXPECT_TRUE(sent.startsWith(kVersion + "<pubuserdata>")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("</pubuserdata><userbloblist><userblob><type>profile-picture</type><globalid>P1"
                              "</globalid><content>"))
        << sent.toStdString();
    EXPECT_TRUE(sent.endsWith("</content></userblob></userbloblist>"));
    EXPECT_FALSE(sent.contains("PNG picture"));

    const QString secret = secrets(QStringLiteral("alice")).value(QStringLiteral("pubdatasecret")).toString();
    QByteArray blob("earlier");
    EXPECT_EQ(reg.getUserBlob(secret, QStringLiteral("P1"), blob), CRegResult::eRegOK);
    EXPECT_EQ(blob, picture);
    EXPECT_EQ(body("getUserBlob"),
              kVersion + "<pubdatasecret>" + secret.toUtf8() + "</pubdatasecret><globalid>P1</globalid>");

    struct Case
    {
        const char* inner;
        CRegResult::Code code;
    };
    const Case cases[] = {
        {"<globalid>P1</globalid><content>QUJD</content>", CRegResult::eRegInvalidReply},
        {"<type></type><content>QUJD</content>", CRegResult::eRegConnectFailed},
        {"<type>profile-picture</type><content></content>", CRegResult::eRegOK},
        // A blob that does not decrypt is no blob.
        {"<type>profile-picture</type><content>QUJD</content>", CRegResult::eRegDecryptFailed},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fault(xmlReply("getUserBlob", QString::fromLatin1(c.inner))));
        blob = "earlier";
        EXPECT_EQ(reg.getUserBlob(secret, QStringLiteral("P1"), blob), c.code) << c.inner;
        EXPECT_EQ(blob, QByteArray("earlier")) << c.inner;
    }
}

TEST_F(RegistrationTest, theFixedPasswordsAreSettingsNoServerChanges)
{
    CSettings* settings = CSettings::instance();
    const QString profile = settings->getSettingAsString(CSetting::ProfileDataPassword);
    const QString blob = settings->getSettingAsString(CSetting::UserBlobPassword);
    EXPECT_EQ(profile.size(), 85);
    EXPECT_EQ(blob.size(), 87);
    for (CSetting::Origin origin : {CSetting::RegistrationServer, CSetting::PreLoginSettings}) {
        EXPECT_FALSE(CSettings::isOriginAllowed(CSetting::ProfileDataPassword, origin));
        EXPECT_FALSE(CSettings::isOriginAllowed(CSetting::UserBlobPassword, origin));
    }

    // The profile a client uploads opens with the profile password.
    makeCurrentHomeAccount();
    CRegistration reg(QStringLiteral("TestReg"));
    ASSERT_EQ(reg.setinfo(QString(), QStringLiteral("<puddata/>"), QString(), QString(), QByteArray()),
              CRegResult::eRegOK);
    const QByteArray sent = body("setinfo");
    const int from = sent.indexOf("<pubuserdata>") + 13;
    const QByteArray encrypted = QByteArray::fromBase64(sent.mid(from, sent.indexOf("</pubuserdata>") - from));
    QByteArray plain;
    ASSERT_TRUE(CStaticPasswordCrypter(profile).decrypt(CTask::isApplicationRunning, encrypted, plain));
    EXPECT_EQ(plain, QByteArray("<puddata/>"));
}

TEST_F(RegistrationTest, pictureIDsNameOnlyFilesOfThePictureFolder)
{
    const CPath folder = CSettings::instance()->profilePicturePath(true);
    const QString dir = folder.absolutePathAndName();
    QFile picture(QDir(dir).filePath(QStringLiteral("PIC-1")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.close();
    const QString outside = QDir(dir).absoluteFilePath(QStringLiteral("../kl_outside_picture"));
    QFile outsideFile(outside);
    ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly));
    outsideFile.close();

    CPublicUserData data;
    EXPECT_TRUE(CPublicUserData::profilePictureExists(QStringLiteral("PIC-1")));
    EXPECT_EQ(data.getProfilePictureUrl(QStringLiteral("PIC-1")),
              QUrl::fromLocalFile(QDir(dir).filePath(QStringLiteral("PIC-1"))));
    for (const char* id : {"", "..", ".", "../kl_outside_picture", "a/b", "..\\kl_outside_picture"}) {
        const QString pictureID = QString::fromLatin1(id);
        EXPECT_FALSE(CPublicUserData::profilePictureExists(pictureID)) << id;
        EXPECT_EQ(data.getProfilePictureUrl(pictureID), QUrl()) << id;
        CPublicUserData::deleteProfilePicture(pictureID);
    }
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QDir(dir).exists());
    CPublicUserData::deleteProfilePicture(QStringLiteral("PIC-1"));
    EXPECT_FALSE(CPublicUserData::profilePictureExists(QStringLiteral("PIC-1")));
    CPublicUserData::deleteProfilePicture(QStringLiteral("PIC-1"));
    QFile::remove(outside);
}
