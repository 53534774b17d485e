#include "models/CAccountPassword.h"

#include "RegServerCom/CRegServer.h"
#include "gui/CNativeDialogs.h"
#include "kernel/CGlobal.h"

#include <QCryptographicHash>
#include <QPointer>

#include <openssl/crypto.h>

namespace {

void accountPasswordWipe(QString& text)
{
    text.fill(QChar(0));
    text.clear();
}

} // namespace

bool accountPasswordMatches(QString& typed)
{
    QString stored;
    QString given;
    if (CRegServer::exists() && !CRegServer::isDestroyed()) {
        stored = CRegServer::instance()->getLocalUserPasswordMD5().toLower();
        given = CRegServer::instance()->getMD6Hash(typed).toLower();
    }
    accountPasswordWipe(typed);
    if (stored.isEmpty() || given.isEmpty())
        return false;
    // Hashed once more so that the comparison takes the same time whatever
    // the lengths and wherever the texts differ.
    const QByteArray a = QCryptographicHash::hash(stored.toLatin1(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(given.toLatin1(), QCryptographicHash::Sha256);
    accountPasswordWipe(given);
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

void askAccountPassword(QObject* receiver, const QString& title, const QString& text, const CModelData& item,
                        const char* retrySlot, const std::function<void(const CModelData&)>& onConfirmed)
{
    if (item.isEmpty()) {
        klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
        return;
    }
    CAlertRequest request;
    request.setStyle(CNativeAlertDialog::PasswordInput);
    request.setTitle(title);
    request.setText(text);
    request.setButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
    QPointer<QObject> guard(receiver);
    const QByteArray slot(retrySlot);
    request.setContinuation([guard, item, slot, onConfirmed](const CAlertResponse& response) {
        QString typed = response.textField(CNativeAlertDialog::Password);
        if (response.button() != CNativeButtonDialog::Ok || !guard) {
            accountPasswordWipe(typed);
            return;
        }
        if (!accountPasswordMatches(typed)) {
            QMetaObject::invokeMethod(guard.data(), slot.constData(), Qt::QueuedConnection, Q_ARG(CModelData, item));
            return;
        }
        onConfirmed(item);
    });
    CNativeAlertManager::instance()->showAlert(request);
}
