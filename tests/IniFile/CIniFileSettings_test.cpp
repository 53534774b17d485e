// The user's settings file: saved values, the proxy record and its groups.
#include "IniFile/CIniFileSettings.h"
#include "support/CTestHome.h"

#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class UserSettingsFile : public ::testing::Test
{
protected:
    void SetUp() override { file.setFile(home.cpath("keldarine.settings")); }
    QSettings raw() { return QSettings(home.filePath("keldarine.settings"), QSettings::IniFormat); }

    CTestHome home;
    CIniFileSettings file;
};

CIniFileSettings::proxyConfig manualProxy()
{
    CIniFileSettings::proxyConfig c;
    c.type = CIniFileSettings::EManualProxy;
    c.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, "proxy.example", 3128, QString::fromUtf8("üser"),
                            QString::fromUtf8("pä55:wörd"));
    return c;
}

} // namespace

TEST_F(UserSettingsFile, proxyRecordRoundTrips)
{
    file.writeProxySettings(manualProxy(), false);
    file.sync();
    const CIniFileSettings::proxyConfig read = file.readIncompleteProxySettings();
    EXPECT_EQ(read.type, CIniFileSettings::EManualProxy);
    EXPECT_EQ(read.proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(read.proxy.hostName(), QStringLiteral("proxy.example"));
    EXPECT_EQ(read.proxy.port(), 3128);
    EXPECT_EQ(read.proxy.user(), QString::fromUtf8("üser"));
    EXPECT_EQ(read.proxy.password(), QString::fromUtf8("pä55:wörd"));
    // Neither in clear nor merely in Base64.
    const QByteArray text = home.readFile("keldarine.settings");
    EXPECT_FALSE(text.contains("w\xC3\xB6rd")) << text.constData();
    EXPECT_FALSE(text.contains(QByteArray("p\xC3\xA4" "55:w\xC3\xB6rd").toBase64())) << text.constData();
    EXPECT_FALSE(text.contains(QByteArray("\xC3\xBCser").toBase64())) << text.constData();
}

TEST_F(UserSettingsFile, olderBase64CredentialsAreReadAndStoredEncrypted)
{
    {
        QSettings r = raw();
        r.setValue("ProxySettings/Type", 3);
        r.setValue("ProxySettings/UserName", QByteArray("bob").toBase64());
        r.setValue("ProxySettings/Password", QByteArray("hunter2").toBase64());
    }
    file.setFile(home.cpath("keldarine.settings"));
    const auto read = file.readIncompleteProxySettings();
    EXPECT_EQ(read.proxy.user(), QStringLiteral("bob"));
    EXPECT_EQ(read.proxy.password(), QStringLiteral("hunter2"));
    file.sync();
    EXPECT_FALSE(home.readFile("keldarine.settings").contains(QByteArray("hunter2").toBase64()));
    EXPECT_EQ(file.readIncompleteProxySettings().proxy.password(), QStringLiteral("hunter2"));
}

TEST_F(UserSettingsFile, proxyTypesReadBack)
{
    CIniFileSettings unset;
    EXPECT_EQ(unset.readIncompleteProxySettings().type, CIniFileSettings::ENoProxy);
    EXPECT_EQ(file.readIncompleteProxySettings().type, CIniFileSettings::EFindProxy);

    CIniFileSettings::proxyConfig pac;
    pac.type = CIniFileSettings::EPacFile;
    file.writeProxySettings(pac, false);
    EXPECT_EQ(file.readIncompleteProxySettings().type, CIniFileSettings::EFindProxy);
    pac.pacFile = QStringLiteral("http://wpad/wpad.dat");
    file.writeProxySettings(pac, false);
    const auto read = file.readIncompleteProxySettings();
    EXPECT_EQ(read.type, CIniFileSettings::EPacFile);
    EXPECT_EQ(read.proxy.type(), QNetworkProxy::NoProxy);
    EXPECT_EQ(read.pacFile, QStringLiteral("http://wpad/wpad.dat"));

    {
        QSettings r = raw();
        r.setValue("ProxySettings/Port", 65536 + 80);
    }
    file.setFile(home.cpath("keldarine.settings"));
    EXPECT_EQ(file.readIncompleteProxySettings().proxy.port(), 80);
}

TEST_F(UserSettingsFile, proxyChangeIsAnnouncedOnlyWhenAsked)
{
    QSignalSpy changed(&file, &CIniFileSettings::proxySettingsChanged);
    file.writeProxySettings(manualProxy(), false);
    EXPECT_EQ(changed.count(), 0);
    file.writeProxySettings(manualProxy(), true);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(UserSettingsFile, groupsAreReadAndWrittenWhole)
{
    file.writeUiSettings("Ui", {{"width", 800}, {"height", 600}});
    file.writeRightSettings("Rights", "custom", {"a", "b"});
    file.writeVariantValue("Settings/tint-color", "000000");
    file.sync();
    EXPECT_EQ(file.readSettings("Ui").value("width").toInt(), 800);
    EXPECT_EQ(raw().value("Rights/custom").toStringList(), (QStringList{"a", "b"}));
    EXPECT_EQ(file.readSettings("Settings").keys(), QStringList{"tint-color"});
    EXPECT_TRUE(file.readSettings("None").isEmpty());
    file.remove("Settings/tint-color");
    EXPECT_TRUE(file.readSettings("Settings").isEmpty());
}

// Two threads entering groups at once must not write into each other's.
TEST_F(UserSettingsFile, groupOperationsDoNotMixAcrossThreads)
{
    QThread* other = QThread::create([&] {
        for (int i = 0; i < 300; ++i)
            file.writeUiSettings("A", {{QStringLiteral("a%1").arg(i), i}});
    });
    other->start();
    for (int i = 0; i < 300; ++i)
        file.writeUiSettings("B", {{QStringLiteral("b%1").arg(i), i}});
    other->wait();
    delete other;
    const auto a = file.readSettings("A");
    const auto b = file.readSettings("B");
    EXPECT_EQ(a.size(), 300);
    EXPECT_EQ(b.size(), 300);
    for (auto it = a.constBegin(); it != a.constEnd(); ++it)
        EXPECT_TRUE(it.key().startsWith('a')) << qPrintable(it.key());
}

TEST_F(UserSettingsFile, fileIsPrivateToTheUser)
{
    file.writeVariantValue("Settings/x", "1");
    file.sync();
    const QFileInfo info(home.filePath("keldarine.settings"));
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}
