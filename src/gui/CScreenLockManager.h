// The program's local protection as QML sees it ("screenLockManager"): the
// screen lock by PIN or by the account password, the lock after a stay in
// the background, the encryption of the local installation, and the super
// PIN with its recovery data (copied, shown, printed). Almost nothing is
// held here: the values come from the settings, the super-PIN service and
// the registration client, whose once-off login flag 8 is the lock itself.
//
// A process-wide object of the GUI thread: created on the first instance(),
// released by the entry before the application object with release();
// instance() is null from then on.
#pragma once

#include "app/CMobileApplicationState.h"
#include "kernel/CKernel.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QPagedPaintDevice;

class CScreenLockManager : public QObject, private CKernel
{
    Q_OBJECT
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(bool protectionModeSet READ protectionModeSet NOTIFY protectionModeSetChanged)
    Q_PROPERTY(qlonglong timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged)
    Q_PROPERTY(bool usingPassword READ usingPassword NOTIFY usingPasswordChanged)
    Q_PROPERTY(bool usingAuthService READ usingAuthService NOTIFY usingAuthServiceChanged)
    Q_PROPERTY(bool localInstallationEncrypted READ localInstallationEncrypted WRITE setLocalInstallationEncrypted
                   NOTIFY localInstallationEncryptedChanged)
    Q_PROPERTY(bool superPinActivated READ superPinActivated NOTIFY superPinActivatedChanged)
    Q_PROPERTY(bool superPinExported READ superPinExported NOTIFY superPinExportedChanged)
    Q_PROPERTY(bool superPinLoaded READ superPinLoaded NOTIFY superPinLoadedChanged)
    Q_PROPERTY(int protectionState READ protectionState NOTIFY protectionStateChanged)
    Q_PROPERTY(int pinLength READ pinLength NOTIFY pinLengthChanged)
    Q_PROPERTY(int requiredPinLength READ requiredPinLength NOTIFY requiredPinLengthChanged)
    Q_PROPERTY(int reasonForLogin READ reasonForLogin NOTIFY reasonForLoginChanged)
    Q_PROPERTY(QString superPin READ superPin NOTIFY superPinChanged)

public:
    // Sets once-off login flags on the start-up object's thread (KERN)
    // without waiting for it: setting them there reports the login status
    // and waits, while KERN may be waiting for the GUI thread.
    static void postOnceOffLogin(int flags);

    // Why the login pages ask for a login.
    enum LoginReason
    {
        LOGIN_REASON_BASIC = 0,
        LOGIN_REASON_LOCAL_ENC = 1,
        LOGIN_REASON_PROT_SETTINGS = 2,
        LOGIN_REASON_SCREEN_LOCK = 3,
        LOGIN_REASON_REPO_ACCESS = 4,
        LOGIN_REASON_BACKUP_ACCESS = 5
    };
    Q_ENUM(LoginReason)

    enum ProtectionState
    {
        PROTECTION_HIDDEN = 0,
        PROTECTION_LOGIN_REQUIRED = 1,
        PROTECTION_OPEN = 2
    };
    Q_ENUM(ProtectionState)

    ~CScreenLockManager() override;

    static CScreenLockManager* instance();
    static bool exists();
    static bool isDestroyed();
    // Deletes the object now (at the latest it goes at process exit).
    static void release();

    // Milliseconds on a clock that only goes forward (the monotonic clock,
    // not the wall clock); the background time and the clipboard's time-out
    // read it, so that tests can move it. Returns the previous one.
    using Clock = std::function<qint64()>;
    static Clock setClock(Clock clock);
    static qint64 monotonicMSecs();

    // A copied super PIN stays on the clipboard this long.
    static constexpr qint64 c_ClipboardSecretMs = 60000;

    bool locked() const;
    bool protectionModeSet() const;
    qlonglong timeout() const;
    bool usingPassword() const;
    bool usingAuthService() const;
    bool localInstallationEncrypted() const;
    bool superPinActivated() const;
    bool superPinExported() const;
    bool superPinLoaded() const;
    int protectionState() const;
    int pinLength() const;
    int requiredPinLength() const;
    int reasonForLogin() const;
    QString superPin() const;

    // The super PIN's letter form in three lines: the characters at 20 and
    // 41 become line breaks (a shorter text is padded with blanks first).
    static QString superPinLines(const QString& letters);

    // The recovery print-out, painted on one page of any paged device (a
    // printer, a PDF file) at 300 dpi within its page layout's paint
    // rectangle. False when painting cannot begin.
    static bool paintRecoveryData(QPagedPaintDevice* device, const QString& email, const QString& url,
                                  const QString& superPinText);

    Q_INVOKABLE bool checkSuperPinActivation(bool show_dialog);
    Q_INVOKABLE void requireOnceOffLogin();
    // Locks the window at once, as the time-out in the background would:
    // the login dialog's PIN page (or login, without a PIN) opens over it.
    // Nothing happens while no protection is set.
    Q_INVOKABLE void lockNow();
    Q_INVOKABLE void copySuperPinToPasteBuffer();
    Q_INVOKABLE QString recoveryUrl();
    // Seconds before the next PIN may be tried after wrong ones; the count
    // is the super-PIN service's, shared with the login dialog's PIN page.
    Q_INVOKABLE int pinRetryWait() const;
    Q_INVOKABLE void printRecoveryUrl();

public slots:
    void setPIN(QString pin);
    void setUsePassword();
    void setTimeout(qlonglong timeout_seconds);
    void disableLocking();
    void setLocalInstallationEncrypted(bool encrypted);
    void onLockSettingsChanged();
    void onSuperPinStateChanged();

signals:
    void lockedChanged();
    void protectionModeSetChanged();
    void timeoutChanged();
    void usingPasswordChanged();
    void usingAuthServiceChanged();
    void localInstallationEncryptedChanged();
    void superPinActivatedChanged();
    void superPinExportedChanged();
    void superPinLoadedChanged();
    void protectionStateChanged();
    void pinLengthChanged();
    void requiredPinLengthChanged();
    void reasonForLoginChanged();
    void superPinChanged();

protected:
    CScreenLockManager();

private slots:
    void onAppStateChanged(CMobileApplicationState::AppState state);
    // Clears the clipboard once the copied super PIN has stayed there its
    // time, unless something else was copied meanwhile.
    void checkClipboardSecret();

private:
    void nativeAlert(const QString& text);
    void emitProtectionChanged();
    int onceOffFlags() const;

    // 0 = not in the background.
    // -1 while no stay in the background is being measured.
    qint64 m_BackgroundStart = -1;
    QString m_ClipboardSecret;
    qint64 m_ClipboardSecretSince = 0;
    QTimer m_ClipboardTimer;
};

class CScreenLockManagerSingleton : public CScreenLockManager
{
public:
    ~CScreenLockManagerSingleton() override;
};
