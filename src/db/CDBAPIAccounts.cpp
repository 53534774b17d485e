// Account rows: registrations, messages waiting for the registration server,
// web-GUI session cookies and the rows of the program's own key store.
#include "db/CDBAPI.h"

#include "db/CDBStatement.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

#include <QCryptographicHash>

using CDBStatement::exec;
using CDBStatement::run;
using CDBStatement::runPlain;

// ---- Registrations --------------------------------------------------------------

bool CDBAPI::insertRegistration(unsigned int& id, const QString& userRegName, const QString& regEmail,
                                CLoginData::CurrentFlags current, const QByteArray& loginData,
                                const QByteArray& regServerList, const QByteArray& regRepoData)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("INSERT INTO tbl_registration(UserRegName, RegEmail, "
                                                         "Current, LoginData, RegServerList, RegRepoData) VALUES (?, "
                                                         "?, ?, ?, ?, ?)"),
                                          &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, userRegName);
    query.bindValue(1, regEmail);
    query.bindValue(2, unsigned(current));
    query.bindValue(3, loginData);
    query.bindValue(4, regServerList);
    query.bindValue(5, regRepoData);
    query.markSecret(3);
    return query.execute() && query.getLastInsertID(id);
}

CDBQuery CDBAPI::getRegistration(unsigned int id)
{
    if (id == 0)
        return runPlain(QStringLiteral("SELECT * FROM tbl_registration"));
    return run(QStringLiteral("SELECT * FROM tbl_registration WHERE ID = ?"), {id});
}

CDBQuery CDBAPI::getRegistrationByUserName(const QString& userNameOrEmail)
{
    return run(QStringLiteral("SELECT * FROM tbl_registration WHERE UserRegName = ? OR RegEmail = ?"),
               {userNameOrEmail, userNameOrEmail});
}

bool CDBAPI::updateLoginData(unsigned int id, const QString& userRegName, const QString& regEmail,
                             const QByteArray& loginData)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("UPDATE tbl_registration SET UserRegName = ?, RegEmail = ?, LoginData = ? WHERE ID = ?"),
        &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, userRegName);
    query.bindValue(1, regEmail);
    query.bindValue(2, loginData);
    query.bindValue(3, id);
    query.markSecret(2);
    return query.execute();
}

bool CDBAPI::updateRegServerList(unsigned int id, const QByteArray& list)
{
    return exec(QStringLiteral("UPDATE tbl_registration SET RegServerList = ? WHERE ID = ?"), {list, id});
}

bool CDBAPI::updateRegRepoData(unsigned int id, const QByteArray& data)
{
    return exec(QStringLiteral("UPDATE tbl_registration SET RegRepoData = ? WHERE ID = ?"), {data, id});
}

void CDBAPI::setCurrentLogin(unsigned int id)
{
    if (!exec(QStringLiteral("UPDATE tbl_registration SET Current = CASE ID WHEN ? THEN Current | 1 ELSE Current & "
                             "~1 END"),
              {id}))
        KL_CRITICAL << "Failed to set current login";
}

bool CDBAPI::shouldRecover()
{
    CDBQuery query = runPlain(QStringLiteral("PRAGMA integrity_check"));
    if (!query.isActive() || !query.next())
        return false;
    const QString result = query.valueAsString(QStringLiteral("integrity_check"), nullptr, true);
    KL_WARNING << "integrity_check" << result;
    return result != QLatin1String("ok");
}

bool CDBAPI::wipeOutByRegistrationID(unsigned int id, bool keepSpacesAndRegistration)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    const QString registration = QStringLiteral("RegistrationID");
    // Every call ends the account's web-GUI sessions: a wiped account must
    // not stay reachable from a browser.
    for (const char* table : {"tbl_addressbook", "tbl_invitation", "tbl_server", "tbl_cookie"}) {
        if (!deleteRowsByID(QLatin1String(table), registration, id, QString()))
            return false;
    }
    if (!exec(QStringLiteral("UPDATE tbl_registration SET Current = ((Current | %1) & ~%2) WHERE ID = ?")
                  .arg(unsigned(CLoginData::CF_WipedOut))
                  .arg(unsigned(CLoginData::CF_Current)),
              {id}))
        return false;
    if (keepSpacesAndRegistration)
        return guard.commit();
    // The hosts keep encrypted server addresses and the messages texts for
    // other users: nothing of a wiped account may remain.
    for (const char* table : {"tbl_space", "tbl_host", "tbl_regservermessage", "tbl_notificationmessage"}) {
        if (!deleteRowsByID(QLatin1String(table), registration, id, QString()))
            return false;
    }
    if (!deleteRowsByID(QStringLiteral("tbl_registration"), QStringLiteral("ID"), id, QString()))
        return false;
    return guard.commit();
}

// ---- Messages for the registration server --------------------------------------

bool CDBAPI::insertRegServerMessage(unsigned int registrationID, unsigned int spaceID,
                                    CRegServerMessage::MessageType type, const QByteArray& text)
{
    return exec(QStringLiteral("INSERT INTO tbl_regservermessage(RegistrationID, SpaceID, MessageType, MessageText) "
                               "VALUES (?, ?, ?, ?)"),
                {registrationID, spaceID, static_cast<int>(type), text});
}

CDBQuery CDBAPI::getNextRegServerMessage(unsigned int registrationID, unsigned int lastID)
{
    return run(QStringLiteral("SELECT * FROM tbl_regservermessage WHERE RegistrationID == ? AND ID > ? ORDER BY ID "
                              "LIMIT 1"),
               {registrationID, lastID});
}

CDBQuery CDBAPI::getAllRegServerMessages() { return runPlain(QStringLiteral("SELECT * FROM tbl_regservermessage")); }

bool CDBAPI::updateRegServerMessage(unsigned int id, QByteArray text)
{
    return exec(QStringLiteral("UPDATE tbl_regservermessage SET MessageText = ? WHERE ID = ?"), {text, id});
}

bool CDBAPI::deleteRegServerMessageByID(unsigned int id)
{
    return deleteRowsByID(QStringLiteral("tbl_regservermessage"), QStringLiteral("ID"), id, QString());
}

// ---- Cookies --------------------------------------------------------------------

QByteArray CDBAPI::cookieKeyHash(const QByteArray& key)
{
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
}

bool CDBAPI::insertCookie(unsigned int registrationID, const QByteArray& key, const QDateTime& createTime,
                          unsigned int& id)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("INSERT INTO tbl_cookie(RegistrationID, Key, CreateTime) VALUES (?, ?, ?)"), &prepared);
    if (!prepared) {
        id = 0;
        return false;
    }
    query.bindValue(0, registrationID);
    query.bindValue(1, cookieKeyHash(key));
    query.bindValue(2, CDBStatement::time(createTime));
    return query.executeAndGetLastInsertID(id);
}

CDBQuery CDBAPI::getCookies(unsigned int registrationID)
{
    return getRowsByIDAsc(QStringLiteral("tbl_cookie"), QStringLiteral("RegistrationID"), registrationID, QString(),
                          CDBGlobal::LIMIT_None, 0);
}

bool CDBAPI::removeCookie(unsigned int id)
{
    return deleteRowsByID(QStringLiteral("tbl_cookie"), QStringLiteral("ID"), id, QString());
}

bool CDBAPI::removeInvalidCookies()
{
    const QDateTime monthAgo =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now()), Qt::UTC).addMonths(-1);
    return exec(QStringLiteral("DELETE FROM tbl_cookie WHERE CreateTime < ?"), {CDBStatement::time(monthAgo)});
}

// ---- Key-store rows -------------------------------------------------------------

CDBQuery CDBAPI::getMaxDUDEEntryByDevice(QString device, unsigned int lowestVersion)
{
    return run(QStringLiteral("SELECT * FROM tbl_vxpgkey WHERE Device = ? AND Version = (SELECT MAX(Version) from "
                              "tbl_vxpgkey WHERE Device = ? AND (Version = 1000 OR Version >= ?))"),
               {device, device, lowestVersion});
}

CDBQuery CDBAPI::getDUDEEntryByDevice(QString device, unsigned int selector)
{
    QString statement = QStringLiteral("SELECT * FROM tbl_vxpgkey WHERE Device = ?");
    QVariantList values{device};
    if (selector == 0) {
        statement += QStringLiteral(" LIMIT 1");
    } else if (selector == 2) {
        statement += QStringLiteral(" AND Version %1 ?").arg(QStringLiteral("!="));
        values.append(1000u);
    } else {
        statement += QStringLiteral(" AND Version %1 ?").arg(QStringLiteral("="));
        values.append(selector);
    }
    return run(statement, values);
}

bool CDBAPI::existsDUDEEntryByDevice(QString device, unsigned int selector, bool* ok)
{
    QString condition;
    QVariantList values{device};
    if (selector == 2) {
        condition = QStringLiteral(" AND Version != ?");
        values.append(1000u);
    } else if (selector != 0) {
        condition = QStringLiteral(" AND Version = ?");
        values.append(selector);
    }
    CDBQuery query =
        run(QStringLiteral("SELECT EXISTS (SELECT 1 FROM tbl_vxpgkey WHERE Device = ?%1)").arg(condition), values);
    const bool ran = query.isActive() && query.next();
    if (ok)
        *ok = ran;
    return ran && query.value(0).toInt() != 0;
}

bool CDBAPI::deleteDUDEEntryByDevice(QString device)
{
    return exec(QStringLiteral("DELETE FROM tbl_vxpgkey WHERE Device = ?"), {device});
}

CDBQuery CDBAPI::getAllDUDEEntries() { return runPlain(QStringLiteral("SELECT * FROM tbl_vxpgkey")); }
