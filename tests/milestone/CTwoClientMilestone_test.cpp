// Two clients share a Space on a real WebDAV server: each runs in a process
// of its own (CTwoClientDriver), both register at the registration
// stand-in, one creates a Space on apache and invites the other, who joins;
// then a file travels both ways and is deleted, and nothing stays behind
// in clear on the server.
#include "CDriverProcess.h"

#include "core/CSpace.h"
#include "core/CSpaceUser.h"
#include "support/CApacheDav.h"
#include "support/CRegStandIn.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegExp>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

QString text(const QJsonObject& object)
{
    return CDriverProcess::text(object);
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified)
{
    // Written beside the folder and renamed in: the watcher sees one whole file.
    const QString temporary = QFileInfo(path).dir().filePath(QStringLiteral(".~") + QFileInfo(path).fileName());
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(modified, QFileDevice::FileModificationTime))
        return false;
    file.close();
    QFile::remove(path);
    return QFile::rename(temporary, path);
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The rows of a dump's table whose column has the value.
QList<QJsonObject> rowsWhere(const QJsonObject& dump, const QString& table, const QString& column, const QJsonValue& value)
{
    QList<QJsonObject> found;
    for (const QJsonValue& row : dump.value(table).toArray()) {
        if (row.toObject().value(column) == value)
            found.append(row.toObject());
    }
    return found;
}

// A file's versions in a dump: their sizes in order, the current one marked
// "*", then the file's flags.
QString versionSummary(const QJsonObject& dump, const QString& name)
{
    const QList<QJsonObject> files = rowsWhere(dump, QStringLiteral("files"), QStringLiteral("Name"), name);
    if (files.size() != 1)
        return QStringLiteral("%1 files").arg(files.size());
    const QJsonObject& file = files.first();
    QString summary;
    for (const QJsonObject& version :
         rowsWhere(dump, QStringLiteral("versions"), QStringLiteral("FileID"), file.value(QStringLiteral("ID")))) {
        const bool current = version.value(QStringLiteral("ID")) == file.value(QStringLiteral("CurrentVersionID"));
        summary += QStringLiteral("%1%2 ")
                       .arg(version.value(QStringLiteral("Size")).toDouble())
                       .arg(current ? QStringLiteral("*") : QString());
    }
    return summary + QStringLiteral("flags %1").arg(file.value(QStringLiteral("Flags")).toDouble());
}

const unsigned kTrashed = 2;

// The message files of every Space log on the server ("log/<page>L/<n>M"),
// in log order.
QStringList logMessagePaths(const QString& root)
{
    QList<QPair<QPair<int, int>, QString>> found;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QStringList parts = path.split(QLatin1Char('/'));
        if (parts.size() >= 3 && parts.at(parts.size() - 3) == QLatin1String("log") &&
            QRegExp(QStringLiteral("\\d+L")).exactMatch(parts.at(parts.size() - 2)) &&
            QRegExp(QStringLiteral("\\d+M")).exactMatch(parts.last()))
            found.append({{parts.at(parts.size() - 2).chopped(1).toInt(), parts.last().chopped(1).toInt()}, path});
    }
    std::sort(found.begin(), found.end());
    QStringList paths;
    for (const auto& slot : found)
        paths.append(slot.second);
    return paths;
}

int logMessageFiles(const QString& root)
{
    return logMessagePaths(root).size();
}

// The file of the slot after the last one of the log that holds the slot.
QString nextSlot(const QString& lastSlot)
{
    const QFileInfo last(lastSlot);
    return last.path() + QStringLiteral("/%1M").arg(last.fileName().chopped(1).toInt() + 1);
}

// The files below root that contain the bytes.
QStringList filesContaining(const QString& root, const QByteArray& needle)
{
    QStringList found;
    if (needle.isEmpty())
        return found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readFile(path).contains(needle))
            found.append(path);
    }
    return found;
}

class TwoClientMilestone : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (!HasFailure())
            return;
        // Both sides' state for the failed step.
        for (CDriverProcess* driver : {m_A.get(), m_B.get()}) {
            if (!driver)
                continue;
            std::cerr << "==== dump of " << driver->name().toStdString() << ":\n"
                      << QJsonDocument(driver->send(QStringLiteral("dump"), {}, 60000))
                             .toJson(QJsonDocument::Indented)
                             .toStdString()
                      << "\n==== standard error of " << driver->name().toStdString() << " (end):\n"
                      << driver->stderrTail().toStdString() << std::endl;
        }
    }

    std::unique_ptr<CDriverProcess> m_A;
    std::unique_ptr<CDriverProcess> m_B;
};

TEST_F(TwoClientMilestone, twoClientsShareASpaceOnWebDav)
{
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 with mod_dav is not installed (package apache2)";
    CRegStandIn registration;
    ASSERT_TRUE(registration.start()) << registration.errorString().toStdString();
    CApacheDav dav;
    ASSERT_TRUE(dav.start("davuser", "dav-password")) << dav.error().toStdString();

    m_A = std::make_unique<CDriverProcess>(QStringLiteral("A"));
    m_B = std::make_unique<CDriverProcess>(QStringLiteral("B"));
    ASSERT_TRUE(m_A->start(registration)) << text(m_A->ready()).toStdString();
    ASSERT_TRUE(m_B->start(registration)) << text(m_B->ready()).toStdString();
    CDriverProcess& a = *m_A;
    CDriverProcess& b = *m_B;
    auto ok = [](const QJsonObject& answer) { return answer.value(QStringLiteral("ok")).toBool(); };

    // 1. Both register, are activated and log in.
    struct SAccount
    {
        CDriverProcess* driver;
        QString user;
        QString password;
    };
    const QList<SAccount> accounts = {{&a, QStringLiteral("alice"), QStringLiteral("password-A1")},
                                      {&b, QStringLiteral("bob"), QStringLiteral("password-B1")}};
    for (const SAccount& account : accounts) {
        const QJsonObject registered = account.driver->send(
            QStringLiteral("register"), {{QStringLiteral("user"), account.user},
                                         {QStringLiteral("password"), account.password},
                                         {QStringLiteral("email"), account.user + QStringLiteral("@example.org")}});
        ASSERT_TRUE(ok(registered)) << text(registered).toStdString();
        registration.control("POST", QStringLiteral("activate"), {{QStringLiteral("username"), account.user}});
        const QJsonObject login = account.driver->send(
            QStringLiteral("login"),
            {{QStringLiteral("user"), account.user}, {QStringLiteral("password"), account.password}});
        ASSERT_TRUE(ok(login)) << text(login).toStdString();
        EXPECT_EQ(login.value(QStringLiteral("status")).toInt(), 5);
    }

    // 2. A adds the server, creates "Shared" and invites B with read/write rights.
    const QJsonObject server = a.send(QStringLiteral("addServer"),
                                      {{QStringLiteral("name"), QStringLiteral("Apache")},
                                       {QStringLiteral("url"), dav.url().toString()}});
    ASSERT_TRUE(ok(server)) << text(server).toStdString();
    const QJsonObject created =
        a.send(QStringLiteral("createSpace"), {{QStringLiteral("name"), QStringLiteral("Shared")},
                                              {QStringLiteral("serverID"), server.value(QStringLiteral("serverID"))}});
    ASSERT_TRUE(ok(created)) << text(created).toStdString();
    const QJsonValue spaceA = created.value(QStringLiteral("spaceID"));
    const QJsonObject invited =
        a.send(QStringLiteral("invite"), {{QStringLiteral("spaceID"), spaceA},
                                         {QStringLiteral("user"), QStringLiteral("bob")},
                                         {QStringLiteral("rights"), 0x541}});
    ASSERT_TRUE(ok(invited)) << text(invited).toStdString();
    const QJsonArray bobDevices =
        registration.control("GET", QStringLiteral("secrets/bob")).value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(bobDevices.size(), 1);
    const QJsonValue bobDevice = bobDevices.first().toObject().value(QStringLiteral("deviceid"));
    int sends = 0;
    for (const QJsonValue& message :
         registration.control("GET", QStringLiteral("messages")).value(QStringLiteral("messages")).toArray()) {
        const QJsonObject m = message.toObject();
        if (m.value(QStringLiteral("deviceid")) == bobDevice && m.value(QStringLiteral("kind")) == QLatin1String("send"))
            ++sends;
    }
    ASSERT_EQ(sends, 1) << text(registration.control("GET", QStringLiteral("messages"))).toStdString();

    // 3. B polls, finds the invitation and joins.
    const QJsonObject polled = b.send(QStringLiteral("poll"));
    ASSERT_TRUE(ok(polled)) << text(polled).toStdString();
    const QJsonArray invitations = polled.value(QStringLiteral("invitations")).toArray();
    ASSERT_EQ(invitations.size(), 1) << text(polled).toStdString();
    const QJsonObject invitation = invitations.first().toObject();
    EXPECT_EQ(invitation.value(QStringLiteral("spaceName")).toString(), QStringLiteral("Shared"));
    EXPECT_EQ(invitation.value(QStringLiteral("inviter")).toString(), QStringLiteral("alice"));
    const QJsonObject accepted = b.send(QStringLiteral("accept"), {{QStringLiteral("id"), invitation.value(QStringLiteral("id"))}});
    ASSERT_TRUE(ok(accepted)) << text(accepted).toStdString();
    const QJsonValue spaceB = accepted.value(QStringLiteral("spaceID"));
    auto pumpBoth = [&](CDriverProcess& first, CDriverProcess& second) {
        for (CDriverProcess* driver : {&first, &second}) {
            const QJsonObject pumped = driver->send(QStringLiteral("pump"));
            EXPECT_TRUE(ok(pumped)) << driver->name().toStdString() << ": " << text(pumped).toStdString();
        }
    };
    // The join's own pumps: B sends its join, A reads it and answers, B
    // reads the answer.
    for (int i = 0; i < 2; ++i) {
        for (CDriverProcess* driver : {&b, &a}) {
            const QJsonObject pumped = driver->send(QStringLiteral("pump"));
            ASSERT_TRUE(ok(pumped)) << driver->name().toStdString() << ": " << text(pumped).toStdString();
        }
    }
    const QJsonObject keyA = a.send(QStringLiteral("spaceKey"), {{QStringLiteral("spaceID"), spaceA}});
    const QJsonObject keyB = b.send(QStringLiteral("spaceKey"), {{QStringLiteral("spaceID"), spaceB}});
    ASSERT_TRUE(ok(keyA) && ok(keyB)) << text(keyA).toStdString() << text(keyB).toStdString();
    EXPECT_EQ(keyA.value(QStringLiteral("globalID")), keyB.value(QStringLiteral("globalID")));
    const QJsonArray membersA =
        a.send(QStringLiteral("members"), {{QStringLiteral("spaceID"), spaceA}}).value(QStringLiteral("members")).toArray();
    int bobStatus = -1;
    for (const QJsonValue& member : membersA) {
        const QJsonObject m = member.toObject();
        if (m.value(QStringLiteral("name")) == QLatin1String("bob"))
            bobStatus = m.value(QStringLiteral("status")).toInt();
    }
    ASSERT_EQ(bobStatus, static_cast<int>(CSpaceUser::U_ACTIVE))
        << QJsonDocument(membersA).toJson(QJsonDocument::Compact).toStdString();
    ASSERT_EQ(keyA.value(QStringLiteral("phase")).toInt() & 0xFFFF, static_cast<int>(CSpace::P_ACTIVE));
    ASSERT_EQ(keyB.value(QStringLiteral("phase")).toInt() & 0xFFFF, static_cast<int>(CSpace::P_ACTIVE));

    // 4. A file put into A's folder reaches B's.
    const QString rootA = keyA.value(QStringLiteral("root")).toString();
    const QString rootB = keyB.value(QStringLiteral("root")).toString();
    const QDateTime firstTime = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QByteArray first = randomBytes(1 << 20);
    const int beforeFirst = logMessageFiles(dav.root());
    ASSERT_TRUE(writeFile(rootA + QStringLiteral("/a.bin"), first, firstTime));
    pumpBoth(a, b);
    ASSERT_EQ(sha256(readFile(rootB + QStringLiteral("/a.bin"))), sha256(first));
    const QStringList firstMessages = logMessagePaths(dav.root()).mid(beforeFirst);
    ASSERT_FALSE(firstMessages.isEmpty());

    // 5. B rewrites it: A takes B's bytes, one current version on both.
    const QByteArray second = randomBytes(700 * 1024);
    ASSERT_TRUE(writeFile(rootB + QStringLiteral("/a.bin"), second, firstTime.addSecs(2)));
    pumpBoth(b, a);
    ASSERT_EQ(sha256(readFile(rootA + QStringLiteral("/a.bin"))), sha256(second));
    for (CDriverProcess* driver : {&a, &b}) {
        const QJsonObject dumped = driver->send(QStringLiteral("dump"));
        const QList<QJsonObject> files = rowsWhere(dumped, QStringLiteral("files"), QStringLiteral("Name"), QStringLiteral("a.bin"));
        ASSERT_EQ(files.size(), 1) << driver->name().toStdString();
        EXPECT_NE(files.first().value(QStringLiteral("CurrentVersionID")).toDouble(), 0.0);
        // No conflict copy beside it: the root and the file only.
        EXPECT_EQ(dumped.value(QStringLiteral("files")).toArray().size(), 2) << driver->name().toStdString();
        EXPECT_EQ(QDir(driver == &a ? rootA : rootB).entryList(QDir::Files | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("a.bin")});
    }

    // 5b. The messages that brought the first version are copied into the
    // next free slots, as the server or any member could, and a slot without
    // a message ID follows them: the file stays at B's version on both sides,
    // and what A does next still reaches B.
    const QString versionsA = versionSummary(a.send(QStringLiteral("dump")), QStringLiteral("a.bin"));
    const QString versionsB = versionSummary(b.send(QStringLiteral("dump")), QStringLiteral("a.bin"));
    EXPECT_TRUE(versionsA.contains(QStringLiteral("%1*").arg(second.size()))) << versionsA.toStdString();
    for (const QString& message : firstMessages) {
        const QString copy = nextSlot(logMessagePaths(dav.root()).last());
        ASSERT_TRUE(QFile::copy(message, copy)) << copy.toStdString();
    }
    // Left there long ago by the server's clock, just seen by the readers:
    // nothing behind it vouches for it, so it waits out the write window on
    // their own clocks too (it may be a message still being written); the
    // next message behind it vouches for it (step 6).
    const QString junk = nextSlot(logMessagePaths(dav.root()).last());
    ASSERT_TRUE(writeFile(junk, "1.0,XX,;data", QDateTime::currentDateTimeUtc().addSecs(-600)));
    dav.own(dav.root());
    pumpBoth(a, b);
    // Both read past the copies, up to the slot without ID at least.
    const int junkNumber = QFileInfo(junk).fileName().chopped(1).toInt();
    const auto logPosition = [](CDriverProcess* driver) {
        const QJsonArray spaces = driver->send(QStringLiteral("dump")).value(QStringLiteral("spaces")).toArray();
        EXPECT_EQ(spaces.size(), 1) << driver->name().toStdString();
        return spaces.first().toObject().value(QStringLiteral("LogPosition")).toString().toInt();
    };
    for (CDriverProcess* driver : {&a, &b})
        EXPECT_GE(logPosition(driver), junkNumber) << driver->name().toStdString();
    EXPECT_EQ(versionSummary(a.send(QStringLiteral("dump")), QStringLiteral("a.bin")), versionsA);
    EXPECT_EQ(versionSummary(b.send(QStringLiteral("dump")), QStringLiteral("a.bin")), versionsB);
    EXPECT_EQ(sha256(readFile(rootA + QStringLiteral("/a.bin"))), sha256(second));
    EXPECT_EQ(sha256(readFile(rootB + QStringLiteral("/a.bin"))), sha256(second));

    // 6. A deletes it: gone from both folders, in both trashes under one ID.
    ASSERT_TRUE(QFile::remove(rootA + QStringLiteral("/a.bin")));
    pumpBoth(a, b);
    EXPECT_FALSE(QFileInfo::exists(rootA + QStringLiteral("/a.bin")));
    EXPECT_FALSE(QFileInfo::exists(rootB + QStringLiteral("/a.bin")));
    QStringList trashedIDs;
    for (CDriverProcess* driver : {&a, &b}) {
        const QList<QJsonObject> files =
            rowsWhere(driver->send(QStringLiteral("dump")), QStringLiteral("files"), QStringLiteral("Name"), QStringLiteral("a.bin"));
        ASSERT_EQ(files.size(), 1) << driver->name().toStdString();
        EXPECT_TRUE(static_cast<unsigned>(files.first().value(QStringLiteral("Flags")).toDouble()) & kTrashed)
            << driver->name().toStdString();
        trashedIDs.append(files.first().value(QStringLiteral("GlobalID")).toString());
    }
    EXPECT_EQ(trashedIDs.first(), trashedIDs.last());
    EXPECT_FALSE(trashedIDs.first().isEmpty());

    // 7. Nothing more to upload; nothing in clear on the server. Both have
    // read past the slot without ID.
    const int messages = logMessageFiles(dav.root());
    EXPECT_GT(messages, 0);
    pumpBoth(a, b);
    EXPECT_EQ(logMessageFiles(dav.root()), messages);
    for (CDriverProcess* driver : {&a, &b})
        EXPECT_GT(logPosition(driver), junkNumber) << driver->name().toStdString();
    EXPECT_EQ(filesContaining(dav.root(), first.left(64)), QStringList());
    EXPECT_EQ(filesContaining(dav.root(), second.left(64)), QStringList());
    EXPECT_EQ(filesContaining(dav.root(), QByteArray::fromHex(keyA.value(QStringLiteral("hex")).toString().toLatin1())),
              QStringList());
    EXPECT_EQ(filesContaining(dav.root(), keyA.value(QStringLiteral("ascii")).toString().toUtf8()), QStringList());
}

} // namespace
