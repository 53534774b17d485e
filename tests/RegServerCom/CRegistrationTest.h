// The fixture of the command-builder tests: the registration client's record
// as the current account bound to the stand-in, the plain envelopes of the
// requests as the observer sees them, and accounts and keyed devices made on
// the stand-in.
#pragma once

#include "CRegServerTestWorld.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "app/CTranslations.h"
#include "core/CTask.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "kernel/CSettings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>


inline const QByteArray kVersion = CRegistration::versionTag(QStringLiteral("clientversion"));

// A rule whose reply is that XML inside the root, sent as it stands.
inline QJsonObject xmlReply(const char* command, const QString& inner)
{
    return {{"command", command},
            {"action", "noxml"},
            {"text", QStringLiteral("<?xml version=\"1.0\"?><keldarine>") + inner + QStringLiteral("</keldarine>")}};
}

inline QByteArray clientDist()
{
    return "<clientdist>" + CSettings::instance()->getDistributorCode().toUtf8() + "</clientdist>";
}

inline QByteArray language()
{
    return "<language>" + CTranslations::instance()->currentAppLanguageCode().toUtf8() + "</language>";
}

class RegistrationTest : public CRegServerTestWorld
{
protected:
    void SetUp() override
    {
        CRegServerTestWorld::SetUp();
        CRegServerAccess::setPlainRequestObserver([this](const char* command, const QByteArray& plain) {
            m_Commands.append(command ? QByteArray(command) : QByteArray());
            m_Plain.append(plain);
        });
        // The current account: the registration client's record.
        CRegServer* current = CKernel::sRegServer();
        current->clearRecord();
        current->setRegServerName(QStringLiteral("TestReg"));
        ASSERT_TRUE(current->unpackRegServerList(QByteArray(), QStringLiteral("TestReg"), QStringLiteral("test"),
                                                 false, true));
    }
    void TearDown() override
    {
        CKernel::sRegServer()->clearRecord();
        CRegServerTestWorld::TearDown();
    }

    bool fault(const QJsonObject& rule) { return standIn().addFault(rule); }
    // What the stand-in issued to that account.
    static QJsonObject secrets(const QString& user)
    {
        return standIn().control("GET", QStringLiteral("secrets/") + user);
    }

    // The body of the last request of that command: what follows the
    // envelope's time and any authorisation block, up to the root's end.
    QByteArray body(const QByteArray& command) const
    {
        for (int i = m_Commands.size() - 1; i >= 0; --i) {
            if (m_Commands.at(i) != command)
                continue;
            QByteArray plain = m_Plain.at(i);
            int from = plain.indexOf("</authorization>");
            from = from >= 0 ? from + 16 : plain.indexOf("</requesttime>") + 14;
            return plain.mid(from, plain.lastIndexOf("</keldarine>") - from);
        }
        return QByteArray();
    }

    // The current account becomes alice's activated device on the stand-in.
    quint64 makeCurrentHomeAccount()
    {
        standIn().control("POST", QStringLiteral("accounts"),
                          {{QStringLiteral("username"), QStringLiteral("alice")},
                           {QStringLiteral("password"), QStringLiteral("pw")}});
        const QJsonObject device = standIn().control("POST", QStringLiteral("devices"),
                                                     {{QStringLiteral("username"), QStringLiteral("alice")}});
        const quint64 deviceID = device.value(QStringLiteral("deviceid")).toVariant().toULongLong();
        const QJsonObject secrets = standIn().control("GET", QStringLiteral("secrets/alice"));
        QString shadowKey;
        for (const QJsonValue& d : secrets.value(QStringLiteral("devices")).toArray()) {
            const QJsonObject o = d.toObject();
            if (o.value(QStringLiteral("deviceid")).toVariant().toULongLong() == deviceID)
                shadowKey = o.value(QStringLiteral("shadowkey")).toString();
        }
        EXPECT_FALSE(shadowKey.isEmpty());
        CRegServer* current = CKernel::sRegServer();
        current->setRegUserName(QStringLiteral("alice"));
        current->setRegServerDeviceID(deviceID);
        current->setShadowKey(shadowKey);
        m_ShadowKey = shadowKey;
        return deviceID;
    }

    // A second device of alice whose key pair the server holds; this
    // program's key store forgets it again.
    quint64 makeKeyedDevice()
    {
        const quint64 id = standIn()
                               .control("POST", QStringLiteral("devices"),
                                        {{QStringLiteral("username"), QStringLiteral("alice")},
                                         {QStringLiteral("name"), QStringLiteral("keyed")}})
                               .value(QStringLiteral("deviceid"))
                               .toVariant()
                               .toULongLong();
        installDeviceKey(id, QStringLiteral("TestReg"));
        const QString owner = QStringLiteral("%1::TestReg").arg(id);
        DUDE dude;
        QByteArray first, second;
        EXPECT_TRUE(dude.exportPublicKey(CTask::isApplicationRunning, owner, CDUDESecrets::keyPassPhrase(), first,
                                         second));
        standIn().control("POST", QStringLiteral("device"),
                          {{QStringLiteral("deviceid"), qint64(id)},
                           {QStringLiteral("publickey"), QString::fromUtf8(first)},
                           {QStringLiteral("publickey2"), QString()}});
        EXPECT_TRUE(dude.deleteKey(owner));
        EXPECT_FALSE(dude.keyExist(owner, 0));
        return id;
    }

    QList<QByteArray> m_Commands;
    QList<QByteArray> m_Plain;
    QString m_ShadowKey;
};

