// Re-encrypting the secrets of the database when the installation's key
// changes. Each pass reads its rows and writes them back in one
// transaction, so it holds the database write lock throughout: a row that
// another thread writes meanwhile cannot get the value read before its
// write back. A value that stays under an old key makes the result false,
// so the caller keeps the old key material and a later run can finish.
#include "core/CSpaceManager.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "cryptography/CSuperPIN.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

#include <QList>
#include <QPair>

#include <functional>

namespace {

// Nothing is stored there to re-encrypt.
bool isUnset(const QByteArray& value)
{
    return value.isEmpty() || value == QByteArray("-");
}

bool recrypt(CLocalCrypter& crypter, const QByteArray& stored, QByteArray& result)
{
    QByteArray plain;
    if (!crypter.decrypt(CTask::isApplicationRunning, stored, plain))
        return false;
    return crypter.encrypt(CTask::isApplicationRunning, plain, result);
}

bool recryptSpaceField(const QByteArray& stored, QByteArray& result)
{
    QByteArray plain;
    return CSpace::decryptDatabaseField(stored, plain) && CSpace::encryptDatabaseField(plain, result);
}

struct Row
{
    quint32 id = 0;
    QByteArray first;
    QByteArray second;
};

// The rows of a query, read whole before anything is written.
bool readRows(CDBQuery rows, const QString& first, const QString& second, QList<Row>& result)
{
    if (!rows.isActive())
        return false;
    while (rows.next()) {
        Row row;
        row.id = rows.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        row.first = rows.valueAsByteArray(first, nullptr, true);
        if (!second.isEmpty())
            row.second = rows.valueAsByteArray(second, nullptr, true);
        result.append(row);
    }
    return true;
}

// Pass 1. False in `stop` when a write failed: nothing after it runs.
bool reencryptSpaces(quint32 registrationID, bool& stop)
{
    CDBTransactionGuard transaction;
    QList<Row> rows;
    if (!transaction.begin() ||
        !readRows(CDBAPI().getAllSpacesAsc(registrationID), QStringLiteral("URL"), QStringLiteral("SpaceKey"), rows))
        return false;
    bool complete = true;
    CDBAPI db;
    for (const Row& row : qAsConst(rows)) {
        const QPair<QString, QByteArray> columns[] = {{QStringLiteral("URL"), row.first},
                                                      {QStringLiteral("SpaceKey"), row.second}};
        for (const auto& column : columns) {
            if (isUnset(column.second))
                continue;
            QByteArray encrypted;
            if (!recryptSpaceField(column.second, encrypted)) {
                complete = false;  // stays as stored; the next column goes on
                continue;
            }
            if (!db.updateSpaceValueByteArray(row.id, column.first, encrypted)) {
                KL_CRITICAL << "Encryption of spaces failed, when encrypting local installation";
                stop = true;
                return false;
            }
        }
    }
    return transaction.commit() && complete;
}

// Passes 2 and 3: one URL column per row; a failed write ends only the pass.
bool reencryptUrls(CLocalCrypter& crypter, const std::function<CDBQuery()>& query, const QString& column,
                   const std::function<bool(quint32, const QByteArray&)>& write, const char* failure)
{
    CDBTransactionGuard transaction;
    QList<Row> rows;
    if (!transaction.begin() || !readRows(query(), column, QString(), rows))
        return false;
    bool complete = true;
    for (const Row& row : qAsConst(rows)) {
        if (isUnset(row.first))
            continue;
        QByteArray encrypted;
        if (!recrypt(crypter, row.first, encrypted)) {
            complete = false;
            continue;
        }
        if (!write(row.id, encrypted)) {
            KL_CRITICAL << failure;
            return false;
        }
    }
    return transaction.commit() && complete;
}

// Pass 4: any failure ends the pass.
bool reencryptPublishedFiles(CLocalCrypter& crypter, quint32 registrationID)
{
    CDBTransactionGuard transaction;
    QList<Row> rows;
    if (!transaction.begin() ||
        !readRows(CDBAPI().getAllPublishedFiles(registrationID), QStringLiteral("Key"), QStringLiteral("ShortUrlPath"),
                  rows))
        return false;
    CDBAPI db;
    for (const Row& row : qAsConst(rows)) {
        QByteArray key = row.first;
        QByteArray shortUrl = row.second;
        const bool ok = (row.first.isEmpty() || recrypt(crypter, row.first, key)) &&
                        (row.second.isEmpty() || recrypt(crypter, row.second, shortUrl)) &&
                        db.updatePublishedFileKeyAndURL(row.id, key, shortUrl);
        if (!ok) {
            KL_CRITICAL << "Encryption of published files Key and URL failed, when encrypting local installation";
            return false;
        }
    }
    return transaction.commit();
}

}  // namespace

bool CSpaceManager::reencryptDatabase()
{
    std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const quint32 registrationID = account ? account->getRegistrationID() : 0;
    CLocalCrypter crypter;

    bool stop = false;
    bool ok = reencryptSpaces(registrationID, stop);
    if (stop)
        return false;

    ok = reencryptUrls(crypter, [registrationID] { return CDBAPI().getAllServers(registrationID); },
                       QStringLiteral("ServerURL"),
                       [](quint32 id, const QByteArray& value) {
                           return CDBAPI().updateServerValueByteArray(id, QStringLiteral("ServerURL"), value);
                       },
                       "Encryption of server URL failed, when encrypting local installation") &&
         ok;
    ok = reencryptUrls(crypter, [registrationID] { return CDBAPI().getAllHostInfosDesc(registrationID); },
                       QStringLiteral("URL"),
                       [](quint32 id, const QByteArray& value) { return CDBAPI().updateHostURL(id, value); },
                       "Encryption of host URL failed, when encrypting local installation") &&
         ok;
    ok = reencryptPublishedFiles(crypter, registrationID) && ok;
    return ok;
}

void CSpaceManager::installReencryptHook()
{
    if (CSuperPIN* pin = CSuperPIN::instance())
        pin->setReencryptHook(CSuperPIN::RH_Database, [](bool) { return reencryptDatabase(); });
}
