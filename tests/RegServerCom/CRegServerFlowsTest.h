// The fixture of the registration client's flow and poller tests: the
// client's record as this device's account, bound to the stand-in, and
// accounts and keyed devices made on the stand-in.
#pragma once

#include "CRegServerTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "core/CTask.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

class RegServerFlowsTest : public CRegServerTestWorld
{
protected:
    void SetUp() override
    {
        CRegServerTestWorld::SetUp();
        bind(standIn(), false);
    }
    void TearDown() override
    {
        client()->setOnceOffLogin(CRegServer::OOL_None);
        client()->closeOpenedAccount();
        client()->clearRecord();
        CRegServerTestWorld::TearDown();
    }

    static CRegServer* client() { return CKernel::sRegServer(); }

    // The client's record empty and bound to that server (its TLS port).
    static void bind(const CRegStandIn& server, bool tls)
    {
        CRegServer* current = client();
        current->clearRecord();
        current->setRegServerName(server.name());
        const QByteArray list = "[" + server.name().toUtf8() + "]\r\nreg-server-url=" +
                                server.regServerUrl(tls).toString().toUtf8() + "\r\nping-url=" +
                                server.pingUrl(tls).toString().toUtf8() + "\r\nreg-ver=3.1.7\r\n";
        ASSERT_TRUE(current->unpackRegServerList(list, server.name(), QStringLiteral("test"), false, true));
    }

    // An account on the stand-in whose password hash is this client's.
    static void makeAccount(const CRegStandIn& server, const QString& name, const QString& password,
                            const QString& email, bool activated = true)
    {
        server.control("POST", QStringLiteral("accounts"),
                       {{QStringLiteral("username"), name},
                        {QStringLiteral("md5password"), client()->getMD6Hash(password)},
                        {QStringLiteral("email"), email},
                        {QStringLiteral("activated"), activated}});
    }

    // A device of the user, with a key pair made in this test's key store
    // when keyed (a message names the key by the code it got there); its
    // shadow key through shadowKey. The key is RSA only, so its public
    // block is the second one: the first slot is the Diffie-Hellman key's.
    static quint64 makeDevice(const CRegStandIn& server, const QString& user, QString& shadowKey, bool keyed)
    {
        const quint64 id = server.control("POST", QStringLiteral("devices"), {{QStringLiteral("username"), user}})
                               .value(QStringLiteral("deviceid"))
                               .toVariant()
                               .toULongLong();
        if (keyed) {
            const QString owner = QStringLiteral("%1::%2").arg(id).arg(server.name());
            DUDE dude;
            EXPECT_TRUE(dude.generateNewKey(CTask::isApplicationRunning, owner, CDUDESecrets::keyPassPhrase()));
            QByteArray first, second;
            EXPECT_TRUE(dude.exportPublicKey(CTask::isApplicationRunning, owner, CDUDESecrets::keyPassPhrase(), first,
                                             second));
            server.control("POST", QStringLiteral("device"),
                           {{QStringLiteral("deviceid"), qint64(id)},
                            {QStringLiteral("publickey"), QString::fromUtf8(first)},
                            {QStringLiteral("publickey2"), QString::fromUtf8(second)}});
        }
        shadowKey.clear();
        const QJsonObject secrets = server.control("GET", QStringLiteral("secrets/") + user);
        for (const QJsonValue& d : secrets.value(QStringLiteral("devices")).toArray()) {
            const QJsonObject o = d.toObject();
            if (o.value(QStringLiteral("deviceid")).toVariant().toULongLong() == id)
                shadowKey = o.value(QStringLiteral("shadowkey")).toString();
        }
        return id;
    }

    // The client's record becomes that device of the user, saved as this
    // device's registration.
    static void becomeDevice(const CRegStandIn& server, const QString& user, quint64 device, const QString& shadowKey)
    {
        CRegServer* current = client();
        current->setRegUserName(user);
        current->setRegServerDeviceID(device);
        current->setShadowKey(shadowKey);
        current->setAccountActive(true);
        current->setRegServerName(server.name());
        current->forgetMessagePosition();
        ASSERT_TRUE(current->saveRegistrationData(true));
    }

    static QList<QJsonObject> messages(const CRegStandIn& server)
    {
        QList<QJsonObject> list;
        for (const QJsonValue& m : server.control("GET", QStringLiteral("messages")).value(QStringLiteral("messages")).toArray())
            list.append(m.toObject());
        return list;
    }
};
