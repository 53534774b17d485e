// The small world of the registration tests: settings whose signed
// distributor file points at the registration stand-in, a fresh database
// with the key store opened under its pass phrase, a forgotten super PIN, and
// the stand-in itself, started once per test program and reset per test.
#pragma once

#include "RegServerCom/CRegServerAccess.h"
#include "support/CRegStandIn.h"
#include "support/CTestDatabase.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class CRegServerTestWorld : public ::testing::Test
{
public:
    // The stand-ins run for one test suite.
    static void TearDownTestSuite();

protected:
    static CRegStandIn& standIn();
    // A second instance named "Other": a foreign server.
    static CRegStandIn& otherStandIn();

    void SetUp() override;
    void TearDown() override;

    // A transport set up as the command builder does for the stand-in.
    void setUpAccess(CRegServerAccess& access, const CRegStandIn& server) const;
    QUrl serverUrl(const CRegStandIn& server) const;

    // The stand-in's log lines of requests to this path (suffix).
    static QList<QJsonObject> requestsTo(const CRegStandIn& server, const QString& pathSuffix);
    // The element names of a logged command.
    static QStringList elementNames(const QJsonObject& request);

    // The device key pair "<device>::<server>" in the key store: made once
    // per program (3072 bits take their time) and put back per test at the
    // rows it was made at, which its key code names; made anew when those
    // rows are taken.
    static void installDeviceKey(quint64 device, const QString& server);

    CTestSettings m_World;
    std::unique_ptr<CTestDatabase> m_Database;
    std::unique_ptr<CTestSuperPin> m_Pin;
};
