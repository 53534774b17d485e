// The registration row's own statements.
#include "db/CDBAPI.h"

#include "core/CTask.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "db/CDBQuery.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

bool CDBAPI::updateSuperPinData(unsigned int registrationID, const QByteArray& data)
{
    QByteArray stored;
    if (!data.isEmpty()) {
        CSettings* settings = CSettings::instance();
        CStaticPasswordCrypter crypter(settings ? settings->getSettingAsString(CSetting::SuperPinDataPassword)
                                                : QString());
        if (!crypter.encrypt(CTask::isApplicationRunning, data, stored)) {
            KL_CRITICAL << "Unable to encyrpt local super pin data";
            return false;
        }
    }
    bool ok = false;
    CDBQuery query =
        CDBQuery::mkPreparedForUpdate(QStringLiteral("UPDATE tbl_registration SET SuperPinData = ? WHERE ID = ?"), &ok);
    if (!ok)
        return false;
    query.bindValue(0, stored);
    query.bindValue(1, registrationID);
    return query.execute();
}
