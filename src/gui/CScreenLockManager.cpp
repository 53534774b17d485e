#include "gui/CScreenLockManager.h"

#include "RegServerCom/CRegResult.h"
#include "RegServerCom/CRegServer.h"
#include "app/CStartUp.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSuperPIN.h"
#include "gui/CNativeDialogs.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "kernel/KLLabel.h"
#include "misc/QRCode.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMutex>
#include <QMutexLocker>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QThread>

namespace {

QBasicMutex s_ScreenLockSingletonMutex;
CScreenLockManagerSingleton* s_ScreenLockSingleton = nullptr;
bool s_ScreenLockSingletonDestroyed = false;

// Deletes the object at process exit when the entry did not.
struct CScreenLockExitGuard
{
    ~CScreenLockExitGuard() { CScreenLockManager::release(); }
} s_ScreenLockExitGuard;

CScreenLockManager::Clock& screenLockClock()
{
    static CScreenLockManager::Clock s_Clock;
    return s_Clock;
}

CSuperPIN* screenLockSuperPin()
{
    return CSuperPIN::isDestroyed() ? nullptr : CSuperPIN::instance();
}

// Super-PIN and encryption status 0 (not yet known) counts as on.
bool screenLockStatusOn(int status)
{
    return status == CSuperPIN::ENC_Unknown || status == CSuperPIN::ENC_Locked || status == CSuperPIN::ENC_Unlocked;
}

const char c_ClipboardSecretHint[] = "x-kde-passwordManagerHint";

} // namespace

// Resources of a static library are registered by hand, once, outside any
// namespace.
static void klInitLockAssets()
{
    Q_INIT_RESOURCE(LockAssets);
}

// ---- Singleton ---------------------------------------------------------------------------

CScreenLockManager::CScreenLockManager() : QObject(nullptr)
{
    bool connect_result = true;
    if (CMobileApplicationState* state = CMobileApplicationState::instance())
        connect_result &= bool(connect(state, &CMobileApplicationState::appStateChanged, this,
                                       &CScreenLockManager::onAppStateChanged));
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        connect_result &=
            bool(connect(board, &CSwitchBoard::settingsReset, this, &CScreenLockManager::onLockSettingsChanged));
        connect_result &= bool(
            connect(board, &CSwitchBoard::superPinStateChanged, this, &CScreenLockManager::onSuperPinStateChanged));
        connect_result &= bool(connect(board, &CSwitchBoard::doRegistrationChanged, this,
                                       &CScreenLockManager::usingAuthServiceChanged));
        connect_result &= bool(connect(board, &CSwitchBoard::onceOffLoginChanged, this,
                                       &CScreenLockManager::protectionStateChanged));
        connect_result &=
            bool(connect(board, &CSwitchBoard::onceOffLoginChanged, this, &CScreenLockManager::lockedChanged));
        connect_result &= bool(connect(board, &CSwitchBoard::doRegistrationStatusChanged, this,
                                       &CScreenLockManager::reasonForLoginChanged));
    }
    // The registration client announces its flags itself, from the thread
    // that changed them (KERN): queued here.
    if (CRegServer* regServer = sRegServer()) {
        connect_result &= bool(connect(regServer, &CRegServer::onceOffLoginChanged, this,
                                       &CScreenLockManager::protectionStateChanged, Qt::QueuedConnection));
        connect_result &= bool(connect(regServer, &CRegServer::onceOffLoginChanged, this,
                                       &CScreenLockManager::lockedChanged, Qt::QueuedConnection));
        connect_result &= bool(connect(regServer, &CRegServer::onceOffLoginChanged, this,
                                       &CScreenLockManager::reasonForLoginChanged, Qt::QueuedConnection));
    }
    m_ClipboardTimer.setInterval(1000);
    connect_result &=
        bool(connect(&m_ClipboardTimer, &QTimer::timeout, this, &CScreenLockManager::checkClipboardSecret));
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CScreenLockManager::~CScreenLockManager() = default;

CScreenLockManagerSingleton::~CScreenLockManagerSingleton() = default;

CScreenLockManager* CScreenLockManager::instance()
{
    QMutexLocker lock(&s_ScreenLockSingletonMutex);
    if (!s_ScreenLockSingleton && !s_ScreenLockSingletonDestroyed) {
        s_ScreenLockSingleton = new CScreenLockManagerSingleton;
        // Receivers connect from the GUI thread; the object lives there too.
        if (QCoreApplication* app = QCoreApplication::instance())
            s_ScreenLockSingleton->moveToThread(app->thread());
    }
    return s_ScreenLockSingleton;
}

bool CScreenLockManager::exists()
{
    QMutexLocker lock(&s_ScreenLockSingletonMutex);
    return s_ScreenLockSingleton != nullptr;
}

bool CScreenLockManager::isDestroyed()
{
    QMutexLocker lock(&s_ScreenLockSingletonMutex);
    return s_ScreenLockSingletonDestroyed;
}

void CScreenLockManager::release()
{
    CScreenLockManagerSingleton* doomed = nullptr;
    {
        QMutexLocker lock(&s_ScreenLockSingletonMutex);
        doomed = s_ScreenLockSingleton;
        s_ScreenLockSingleton = nullptr;
        s_ScreenLockSingletonDestroyed = true;
    }
    delete doomed;
}

CScreenLockManager::Clock CScreenLockManager::setClock(Clock clock)
{
    Clock previous = std::move(screenLockClock());
    screenLockClock() = std::move(clock);
    return previous;
}

qint64 CScreenLockManager::monotonicMSecs()
{
    if (const Clock& clock = screenLockClock())
        return clock();
    // A wall clock set back while the program waits in the background would
    // make the time away negative and the screen would never lock: the
    // monotonic clock only goes forward.
    return QDeadlineTimer::current().deadline();
}

// ---- Properties --------------------------------------------------------------------------

int CScreenLockManager::onceOffFlags() const
{
    CRegServer* regServer = sRegServer();
    return regServer ? int(regServer->getOnceOffLogin()) : 0;
}

bool CScreenLockManager::locked() const
{
    return (onceOffFlags() & CRegServer::OOL_ScreenLocked) != 0;
}

bool CScreenLockManager::protectionModeSet() const
{
    CSettings* settings = sSettings();
    if (!settings)
        return false;
    return settings->getSettingAsBool(CSetting::ScreenLockUsePassword) ||
           !settings->getSettingAsString(CSetting::ScreenLockPin).isEmpty();
}

qlonglong CScreenLockManager::timeout() const
{
    CSettings* settings = sSettings();
    return settings ? settings->getSettingAsInt(CSetting::ScreenLockTimeout) : 0;
}

bool CScreenLockManager::usingPassword() const
{
    CSettings* settings = sSettings();
    if (!settings)
        return true;
    return !(!settings->getSettingAsBool(CSetting::ScreenLockUsePassword) &&
             !settings->getSettingAsString(CSetting::ScreenLockPin).isEmpty());
}

bool CScreenLockManager::usingAuthService() const
{
    CRegServer* regServer = sRegServer();
    return regServer && regServer->isUseAuthService();
}

bool CScreenLockManager::localInstallationEncrypted() const
{
    CSuperPIN* pin = screenLockSuperPin();
    return pin && screenLockStatusOn(pin->getEncryptionStatus());
}

bool CScreenLockManager::superPinActivated() const
{
    CSuperPIN* pin = screenLockSuperPin();
    return pin && screenLockStatusOn(pin->getSuperPinStatus());
}

bool CScreenLockManager::superPinExported() const
{
    CSuperPIN* pin = screenLockSuperPin();
    return pin && pin->getSuperPinExported() > 0;
}

bool CScreenLockManager::superPinLoaded() const
{
    CSuperPIN* pin = screenLockSuperPin();
    return pin && pin->getSuperPinStatus() == CSuperPIN::ENC_Unlocked;
}

int CScreenLockManager::protectionState() const
{
    const int flags = onceOffFlags();
    if (flags & CRegServer::OOL_ProtectionSettingsOpened)
        return PROTECTION_OPEN;
    if (flags & CRegServer::OOL_ProtectionSettings)
        return PROTECTION_LOGIN_REQUIRED;
    return PROTECTION_HIDDEN;
}

int CScreenLockManager::pinLength() const
{
    return CSuperPIN::getPinLength();
}

int CScreenLockManager::pinRetryWait() const
{
    CSuperPIN* pin = screenLockSuperPin();
    return pin ? pin->pinRetryWait() : 0;
}

int CScreenLockManager::requiredPinLength() const
{
    CSettings* settings = sSettings();
    return settings ? int(settings->getSettingAsInt(CSetting::RequiredPinLength)) : 6;
}

int CScreenLockManager::reasonForLogin() const
{
    CRegServer* regServer = sRegServer();
    if (!regServer)
        return LOGIN_REASON_BASIC;
    const int status = regServer->getRegistrationStatus();
    if (status == CRegServer::S_SuperPinLocked)
        return LOGIN_REASON_LOCAL_ENC;
    if (status != CRegServer::S_OnceOffLogin)
        return LOGIN_REASON_BASIC;
    const int flags = int(regServer->getOnceOffLogin());
    if (flags & CRegServer::OOL_ProtectionSettings)
        return LOGIN_REASON_PROT_SETTINGS;
    if (flags & CRegServer::OOL_RegRepo)
        return LOGIN_REASON_REPO_ACCESS;
    if (flags & CRegServer::OOL_ScreenLocked)
        return LOGIN_REASON_SCREEN_LOCK;
    if (flags & CRegServer::OOL_Backups)
        return LOGIN_REASON_BACKUP_ACCESS;
    return LOGIN_REASON_BASIC;
}

QString CScreenLockManager::superPinLines(const QString& letters)
{
    QString text = letters;
    if (text.size() < 42)
        text = text.leftJustified(42, QLatin1Char(' '));
    text[20] = QLatin1Char('\n');
    text[41] = QLatin1Char('\n');
    return text;
}

QString CScreenLockManager::superPin() const
{
    CSuperPIN* pin = screenLockSuperPin();
    if (!pin || pin->getSuperPinStatus() != CSuperPIN::ENC_Unlocked)
        return QString();
    return superPinLines(pin->getSuperPinAsString());
}

// ---- Protection --------------------------------------------------------------------------

void CScreenLockManager::emitProtectionChanged()
{
    emit timeoutChanged();
    emit usingPasswordChanged();
    emit protectionModeSetChanged();
    emit pinLengthChanged();
    emit requiredPinLengthChanged();
}

void CScreenLockManager::setPIN(QString pin)
{
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    CSuperPIN* service = screenLockSuperPin();
    if (!service || !service->setPinUsage(false, pin, reason))
        KL_CRITICAL << "Unabled to set PIN functionality, writing local encryption package failed" << int(reason);
    emitProtectionChanged();
}

void CScreenLockManager::setUsePassword()
{
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    CSuperPIN* service = screenLockSuperPin();
    if (!service || !service->setPinUsage(true, QString(), reason))
        KL_CRITICAL << "Unabled to set PIN functionality, writing local encryption package failed" << int(reason);
    emitProtectionChanged();
}

void CScreenLockManager::disableLocking()
{
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    CSuperPIN* service = screenLockSuperPin();
    // An empty PIN, not a null one: a null PIN keeps the stored one.
    if (!service || !service->setPinUsage(false, QString(QLatin1String("")), reason))
        KL_CRITICAL << "Unabled to disable PIN functionality, writing local encryption package failed"
                    << int(reason);
    emitProtectionChanged();
}

void CScreenLockManager::setTimeout(qlonglong timeout_seconds)
{
    if (timeout_seconds < 0 && timeout_seconds != -2) {
        KL_WARNING << "invalid timeout: " << timeout_seconds;
        return;
    }
    if (CSettings* settings = sSettings())
        settings->setSetting(CSetting::ScreenLockTimeout, static_cast<long long>(timeout_seconds));
    emit timeoutChanged();
}

void CScreenLockManager::onLockSettingsChanged()
{
    if (timeout() == -1) {
        disableLocking();
        setTimeout(0);
    } else {
        emitProtectionChanged();
    }
    emit usingAuthServiceChanged();
}

void CScreenLockManager::onSuperPinStateChanged()
{
    emit localInstallationEncryptedChanged();
    emit superPinActivatedChanged();
    emit superPinExportedChanged();
    emit superPinLoadedChanged();
    emit superPinChanged();
    onLockSettingsChanged();
}

// ---- The lock ----------------------------------------------------------------------------

void CScreenLockManager::postOnceOffLogin(int flags)
{
    CRegServer* regServer = sRegServer();
    if (!regServer)
        return;
    // Setting a flag reports the login status to the start-up object on
    // KERN and waits there; KERN in turn may be waiting for this thread
    // (the login dialog reads QML through the QML manager). So the change
    // is handed to KERN and not waited for; the properties follow the
    // registration client's onceOffLoginChanged().
    QObject* kernel = CStartUp::s_Self;
    if (!kernel)
        kernel = regServer;
    QPointer<CRegServer> target(regServer);
    if (!QMetaObject::invokeMethod(
            kernel,
            [target, flags]() {
                if (target)
                    target->setOnceOffLogin(CRegServer::OnceOffLoginFlags(flags));
            },
            Qt::QueuedConnection))
        klPrintAssert("ok", __FILE__, __LINE__);
}

void CScreenLockManager::onAppStateChanged(CMobileApplicationState::AppState state)
{
    if (locked() || !protectionModeSet() || timeout() < 0)
        return;
    if (state == CMobileApplicationState::Inactive || state == CMobileApplicationState::Active) {
        const qint64 away = monotonicMSecs() - m_BackgroundStart;
        if (m_BackgroundStart >= 0 && away > timeout() * 1000) {
            KL_INFO << "locking the screen: back after" << away << "ms in the background, timeout" << timeout()
                    << "s";
            postOnceOffLogin(CRegServer::OOL_ScreenLocked);
        }
        m_BackgroundStart = -1;
        return;
    }
    m_BackgroundStart = monotonicMSecs();
}

void CScreenLockManager::requireOnceOffLogin()
{
    postOnceOffLogin(CRegServer::OOL_ProtectionSettings);
}

void CScreenLockManager::lockNow()
{
    if (!locked() && protectionModeSet()) {
        KL_INFO << "locking the screen at once";
        postOnceOffLogin(CRegServer::OOL_ScreenLocked);
    }
}

// ---- Super PIN and encryption ------------------------------------------------------------

void CScreenLockManager::nativeAlert(const QString& text)
{
    if (CNativeAlertManager* alerts = CNativeAlertManager::instance())
        alerts->showAlertRequest(tr("An Error Occurred"), text + tr(", please try again later"),
                                 CNativeButtonDialog::Ok, CAlertRequest::Continuation());
}

bool CScreenLockManager::checkSuperPinActivation(bool show_dialog)
{
    CSuperPIN* pin = screenLockSuperPin();
    if (!pin)
        return false;
    if (pin->getSuperPinStatus() != CSuperPIN::ENC_Unknown)
        return true;
    QString secret;
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    if (pin->initServerSuperPackage(secret, QString(), true, reason, code, 0, QString()) != CSuperPIN::ENC_Unknown)
        return true;
    KL_CRITICAL << "Unabled to check if super pin activated:" << int(reason) << code;
    if (show_dialog) {
        CPhrase phrase;
        if (CRegServer* regServer = sRegServer())
            regServer->handleSuperPinError(int(reason), CRegResult::Code(code), phrase, false);
        nativeAlert(phrase.toString());
    }
    return false;
}

void CScreenLockManager::copySuperPinToPasteBuffer()
{
    CSuperPIN* pin = screenLockSuperPin();
    const QString text = pin ? pin->getSuperPinAsString() : QString();
    if (text.isEmpty()) {
        nativeAlert(tr("Failed to export super PIN"));
        emit superPinExportedChanged();
        return;
    }
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        klPrintAssert("clipboard", __FILE__, __LINE__);
        return;
    }
    // The super PIN logs in on its own: password managers and clipboard
    // histories are told to keep it out, and it leaves the clipboard after
    // a minute unless something else was copied meanwhile.
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QLatin1String(c_ClipboardSecretHint), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data, QClipboard::Clipboard);
    m_ClipboardSecret = text;
    m_ClipboardSecretSince = monotonicMSecs();
    m_ClipboardTimer.start();
    pin->superPinExported();
}

void CScreenLockManager::checkClipboardSecret()
{
    if (m_ClipboardSecret.isEmpty()) {
        m_ClipboardTimer.stop();
        return;
    }
    if (monotonicMSecs() - m_ClipboardSecretSince < c_ClipboardSecretMs)
        return;
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (clipboard && clipboard->text(QClipboard::Clipboard) == m_ClipboardSecret)
        clipboard->clear(QClipboard::Clipboard);
    m_ClipboardSecret.clear();
    m_ClipboardTimer.stop();
}

void CScreenLockManager::setLocalInstallationEncrypted(bool encrypted)
{
    CSettings* settings = sSettings();
    if (!settings || !settings->getSettingAsBool(CSetting::AllowLocalEncryption)) {
        klPrintAssert("allow-local-encryption", __FILE__, __LINE__);
        return;
    }
    CSuperPIN* pin = screenLockSuperPin();
    if (!pin)
        return;
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    if (pin->encryptLocalInstallation(pin->getTempPassPhrase(), QString(), encrypted, reason, code))
        return;
    if (encrypted) {
        KL_CRITICAL << "Unable to setup super PIN!" << int(reason) << code;
        nativeAlert(tr("Unable to encrypt local installation"));
    } else {
        KL_CRITICAL << "Unable to remove local encryption" << int(reason) << code;
        nativeAlert(tr("Unable to remove encryption from local installation"));
    }
    emit localInstallationEncryptedChanged();
}

QString CScreenLockManager::recoveryUrl()
{
    CSuperPIN* pin = screenLockSuperPin();
    return pin ? pin->recoveryUrl() : QString();
}

// ---- Print-out ---------------------------------------------------------------------------

void CScreenLockManager::printRecoveryUrl()
{
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setFullPage(true);
    printer.setResolution(300);
    printer.setOutputFormat(QPrinter::NativeFormat);
    if (!printer.isValid() || printer.outputFormat() != QPrinter::NativeFormat) {
        if (CNativeAlertManager* alerts = CNativeAlertManager::instance())
            alerts->showAlertRequest(tr("An Error Occurred"), tr("No printer configured!"), CNativeButtonDialog::Ok,
                                     CAlertRequest::Continuation());
        return;
    }
    auto* dialog = new QPrintDialog(&printer);
    dialog->setWindowTitle(tr("Print Recovery URL"));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    dialog->deleteLater();
    if (!accepted)
        return;
    CRegServer* regServer = sRegServer();
    paintRecoveryData(&printer, regServer ? regServer->getRegEmail() : QString(), recoveryUrl(), superPin());
}

namespace {

// Where the next item starts: N pixels below the last pixel row of the one
// before it.
int recoveryNextTop(const QRect& previous, int gap)
{
    return previous.bottom() + gap;
}

QRect recoveryCentred(const QRect& page, int top, const QSize& size)
{
    return QRect(page.left() + (page.width() - size.width()) / 2, top, size.width(), size.height());
}

QImage recoveryMailIcon(int side)
{
    static const bool s_Assets = (klInitLockAssets(), true);
    Q_UNUSED(s_Assets);
    QImage icon(side, side, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    const QImage source = QImage(QStringLiteral(":/assets/assets/ic_flaeche_mail.svg"))
                              .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&icon);
    painter.drawImage(0, 0, source);
    // Recoloured where the picture is not transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(icon.rect(), QColor(QStringLiteral("#828282")));
    return icon;
}

} // namespace

bool CScreenLockManager::paintRecoveryData(QPagedPaintDevice* device, const QString& email, const QString& url,
                                           const QString& superPinText)
{
    if (!device)
        return false;
    const QRect page = device->pageLayout().paintRectPixels(300);
    QPainter painter;
    if (!painter.begin(device)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    const QString product = klLabel(KLT_ProductLabel);
    QFont titleFont(QStringLiteral("Helvetica Neue"), 14);
    titleFont.setBold(true);
    QFont bodyFont(QStringLiteral("Helvetica Neue"), 10);
    QFont warningFont = bodyFont;
    warningFont.setBold(true);
    QFont monoFont(QStringLiteral("Consolas"), 14);
    monoFont.setStyleHint(QFont::Monospace);
    QFont labelFont(QStringLiteral("Helvetica Neue"), 12);
    labelFont.setBold(true);

    const auto textRect = [&](const QFont& font, int top, const QString& text) {
        const QFontMetrics metrics(font, device);
        const QRect bounds = metrics.boundingRect(QRect(0, 0, page.width(), 1000000), Qt::AlignLeft, text);
        return recoveryCentred(page, top, bounds.size());
    };
    const int blockWidth = page.width() * 4 / 5;
    const int blockLeft = page.left() + (page.width() - blockWidth) / 2;
    const auto blockRect = [&](const QFont& font, int top, const QString& text) {
        const QFontMetrics metrics(font, device);
        const QRect bounds =
            metrics.boundingRect(QRect(0, 0, blockWidth, 1000000), Qt::AlignLeft | Qt::TextWordWrap, text);
        return QRect(blockLeft, top, blockWidth, bounds.height());
    };

    // Title.
    const QString title = tr("%1 Account Recovery Data").arg(product);
    painter.setFont(titleFont);
    QRect item = textRect(titleFont, page.top() + page.height() / 16, title);
    painter.drawText(item, Qt::AlignLeft, title);

    // Explanation and warning.
    const QString explanation =
        tr("You need this recovery data in order to access your account if you forget your password. The QR code "
           "below contains your recovery URL which can be used to obtain a recovery code from the Registration "
           "Server. A recovery code can be used to set your password and login. Alternatively you can use the super "
           "PIN to login to your account and set a new password.");
    painter.setFont(bodyFont);
    item = blockRect(bodyFont, recoveryNextTop(item, 81), explanation);
    painter.drawText(item, Qt::AlignLeft | Qt::TextWordWrap, explanation);
    const QString warning = tr("Store this printout in a secure place. Do not save your super PIN or this QR code "
                               "(recovery URL) on your computer or any device that uses %1.")
                                .arg(product);
    painter.setFont(warningFont);
    item = blockRect(warningFont, recoveryNextTop(item, 41), warning);
    painter.drawText(item, Qt::AlignLeft | Qt::TextWordWrap, warning);

    // The e-mail address after its icon, both centred together.
    {
        const QFontMetrics metrics(monoFont, device);
        const QSize text = metrics.boundingRect(QRect(0, 0, page.width(), 1000000), Qt::AlignLeft, email).size();
        const int side = text.height();
        const QRect both = recoveryCentred(page, recoveryNextTop(item, 81), QSize(side + 8 + text.width(), side));
        painter.drawImage(QRect(both.left(), both.top(), side, side), recoveryMailIcon(side));
        painter.setFont(monoFont);
        painter.drawText(QRect(both.left() + side + 8, both.top(), text.width(), side), Qt::AlignLeft, email);
        item = both;
    }

    // The recovery URL as a QR code.
    {
        const int width = page.width();
        const int side = qMin(qMin(qMax(width * 4 / 10, 600), 1000), width);
        const QImage code = QImage::fromData(createQRCode(url, 0, 0, 0), "BMP");
        item = recoveryCentred(page, recoveryNextTop(item, 81), QSize(side, side));
        if (!code.isNull())
            painter.drawImage(item, code);
    }

    // The super PIN in its frame.
    const QString label = tr("Super PIN:");
    painter.setFont(labelFont);
    item = textRect(labelFont, recoveryNextTop(item, 81), label);
    painter.drawText(item, Qt::AlignLeft, label);
    painter.setFont(monoFont);
    item = textRect(monoFont, recoveryNextTop(item, 43), superPinText);
    painter.drawText(item, Qt::AlignLeft, superPinText);
    painter.setPen(QColor(QStringLiteral("#828282")));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRect(QPoint(item.left() - 22, item.top() - 22), QPoint(item.right() + 19, item.bottom() + 19)),
                            20, 20);
    return painter.end();
}
