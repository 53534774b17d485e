// The fixture of the senders, look-up and invitation tests: alice's device
// as the client's account on the stand-in, saved as a registration row of
// the test database, the task queues without workers (a scheduled task only
// waits in its queue), and helpers for other users and the stand-in's log.
#pragma once

#include "CRegistrationTest.h"

#include "core/CTaskManager.h"
#include "core/CUserManager.h"
#include "core/CTaskQueue.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBStatement.h"
#include "support/CTaskRunOnce.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSqlQuery>

class SendersTest : public RegistrationTest
{
protected:
    void SetUp() override
    {
        RegistrationTest::SetUp();
        m_AliceDevice = makeCurrentHomeAccount();
        CRegServer* current = client();
        ASSERT_TRUE(current->saveRegistrationData(false));
        ASSERT_NE(current->getRegistrationID(), 0u);
        // An address book of earlier tests would answer look-ups.
        CUserManager::instance()->loadAddressBook(client()->getRegistrationID());
        CTaskManager::instance()->resetQueues();
        CTask::setTasksMayStart(true);
    }
    void TearDown() override
    {
        for (CTask::Task type : {CTask::T_InvitationSender, CTask::T_SendMessage, CTask::T_InviteUserLookup,
                                 CTask::T_SetUserInfo, CTask::T_Rebalance, CTask::T_RegRepo}) {
            if (CTask* task = client()->registrationTask(type))
                task->unschedule();
        }
        CTask::setTasksMayStart(false);
        // The stand-in's device IDs start again at 1 in the next test: the
        // keys fetched for its devices must not answer for others there.
        {
            DUDE dude;
            for (int device = 1; device <= 16; ++device) {
                const QString owner = QStringLiteral("%1::TestReg").arg(device);
                if (dude.keyExist(owner, 0))
                    dude.deleteKey(owner);
            }
        }
        // No registration has this ID: the book is left empty for later tests.
        CUserManager::instance()->loadAddressBook(0xFFFFFFFFu);
        RegistrationTest::TearDown();
    }

    static CRegServer* client() { return CKernel::sRegServer(); }

    // An account on the stand-in; with keyed, a device whose key the server
    // holds (the key pair stays out of this program's key store).
    quint64 makeUser(const QString& name, const QString& email, bool keyed)
    {
        standIn().control("POST", QStringLiteral("accounts"),
                          {{QStringLiteral("username"), name},
                           {QStringLiteral("password"), QStringLiteral("pw")},
                           {QStringLiteral("email"), email}});
        return keyed ? addKeyedDevice(name) : 0;
    }
    // A device of the user whose key the server holds.
    quint64 addKeyedDevice(const QString& name)
    {
        const quint64 id = standIn()
                               .control("POST", QStringLiteral("devices"),
                                        {{QStringLiteral("username"), name}, {QStringLiteral("name"), name}})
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
        return id;
    }

    // The commands the stand-in served, in order.
    static QStringList served()
    {
        QStringList commands;
        for (const QJsonObject& request : requestsTo(standIn(), QStringLiteral("service.htm")))
            commands.append(request.value(QStringLiteral("command")).toString());
        return commands;
    }
    // The stand-in's kept messages and forwards.
    static QJsonArray keptMessages()
    {
        return standIn().control("GET", QStringLiteral("messages")).value(QStringLiteral("messages")).toArray();
    }
    static QJsonArray forwards()
    {
        return standIn().control("GET", QStringLiteral("messages")).value(QStringLiteral("forwards")).toArray();
    }
    static QJsonArray emailsOf(const QString& kind)
    {
        QJsonArray found;
        const QJsonArray all = standIn().control("GET", QStringLiteral("emails")).value(QStringLiteral("emails")).toArray();
        for (const QJsonValue& mail : all) {
            if (mail.toObject().value(QStringLiteral("kind")).toString() == kind)
                found.append(mail);
        }
        return found;
    }

    // A single value of this thread's connection.
    static QVariant scalar(const QString& statement, const QVariantList& values = QVariantList())
    {
        CDBQuery query = CDBStatement::run(statement, values);
        return query.next() ? query.value(0) : QVariant();
    }
    static int rowCount(const char* table)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).toInt();
    }

    // Delivers queued signals to the main thread until the condition holds
    // (or the patience of a slow build machine is spent).
    template <class Condition>
    static bool deliverUntil(Condition condition)
    {
        return serveEventsUntil(condition, 20000, 50);
    }

    // One run of the task, as a worker thread makes it.
    static void runOnce(CTask* task)
    {
        task->unschedule();
        runTaskOnce(task);
    }

    static bool waitsInQueue(CTask::Task type)
    {
        CTask* task = client()->registrationTask(type);
        return task && task->getQueue() != nullptr;
    }

    quint64 m_AliceDevice = 0;
};
