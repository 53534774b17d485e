#include "RegServerCom/CSendMessage.h"

#include "RegServerCom/CRegServer.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"

namespace {

const QString c_ReceiversMarker = QStringLiteral(":.:");
const QString c_ReceiversSeparator = QStringLiteral(";,;");

} // namespace

QString CSendMessage::joinReceivers(const QStringList& receivers)
{
    return c_ReceiversMarker + receivers.join(c_ReceiversSeparator);
}

QStringList CSendMessage::splitReceivers(const QString& stored)
{
    QString list = stored;
    if (list.startsWith(c_ReceiversMarker))
        list = list.mid(c_ReceiversMarker.size());
    QStringList names;
    for (const QString& name : list.split(c_ReceiversSeparator)) {
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

QStringList CSendMessage::splitFailureList(const QString& failureList)
{
    QStringList names;
    for (const QString& name : failureList.split(QLatin1Char(','))) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            names.append(trimmed);
    }
    return names;
}

bool CSendMessage::sendEmail(NotificationType type, unsigned int spaceID, unsigned int fileID,
                             unsigned int versionID, unsigned int commentID, const QString& subject,
                             const QString& text, const QStringList& receivers, bool scheduleNow)
{
    if (subject.isEmpty()) {
        klPrintAssert("!subject.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (text.isEmpty()) {
        klPrintAssert("!message.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    QStringList names;
    for (const QString& receiver : receivers) {
        if (!receiver.isEmpty())
            names.append(receiver);
    }
    // A row without receivers would be sent to nobody and dropped: nothing
    // is queued, and the caller learns it.
    if (names.isEmpty()) {
        KL_WARNING << "Notification mail without receivers not queued; Space" << spaceID;
        return false;
    }
    CRegServer* client = CKernel::sRegServer();
    const unsigned int registrationID = client ? client->getRegistrationID() : 0;
    if (registrationID == 0) {
        KL_WARNING << "Notification mail not queued: no registration";
        return false;
    }
    if (!CDBAPI().insertMessage(registrationID, type, spaceID, fileID, versionID, commentID, s_EmailRowType,
                                subject, text, joinReceivers(names))) {
        KL_CRITICAL << "Unable to queue notification mail; Space" << spaceID;
        return false;
    }
    if (scheduleNow)
        client->scheduleSendMessageAsap();
    return true;
}
