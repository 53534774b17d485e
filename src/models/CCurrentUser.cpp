#include "models/CCurrentUser.h"

#include "RegServerCom/CPublicUserData.h"
#include "RegServerCom/CRegResult.h"
#include "RegServerCom/CRegServer.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceStatistics.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "core/CUserProfile.h"
#include "cryptography/CEncryptedFile.h"
#include "gui/CNativeDialogs.h"
#include "gui/COpenFileDialog.h"
#include "gui/CScreenLockManager.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CPhrase.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CStringHelper.h"
#include "models/CModelDataFetcherController.h"
#include "transfer/CNetworkSettings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Pictures are kept at most this size, and their PNG at most this long.
const int s_ProfilePictureSide = 240;
const int s_ProfilePictureMaxBytes = 1048576;

void showCurrentUserAlert(const QString& title, const QString& text)
{
    CNativeAlertManager::instance()->showAlertRequest(title, text, CNativeButtonDialog::Ok, {});
}

// A proxy whose credential prompt the user cancelled may ask again: this is
// a fresh attempt of the user's own.
void allowProxyCredentialPromptAgain()
{
    if (CNetworkSettings* network = CNetworkSettings::instance())
        network->askAgainForMissingCredentials();
}

void emitCurrentUserChanged(const QPointer<QObject>& guard)
{
    CModelDataFetcherController::execCallback(guard, [guard]() {
        if (auto* user = qobject_cast<CCurrentUser*>(guard.data()))
            emit user->userChanged();
    });
}

} // namespace

CCurrentUser::CCurrentUser(QObject* parent)
    : QObject(parent), m_EmailChangeInProgress(std::make_shared<QString>())
{
    m_MyCloudServerTimer.setSingleShot(true);
    m_MyCloudServerTimer.setInterval(s_MyCloudServerDelayMs);

    const auto check = [](bool connected) {
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        check(connect(board, &CSwitchBoard::doAddressAdded, this, &CCurrentUser::onAddressChanged));
        check(connect(board, &CSwitchBoard::doAddressUpdated, this, &CCurrentUser::onAddressChanged));
        check(connect(board, &CSwitchBoard::doRegistrationChanged, this, &CCurrentUser::userChanged));
        check(connect(board, &CSwitchBoard::doSpaceManagerInitialized, this, &CCurrentUser::userChanged));
        check(connect(board, &CSwitchBoard::doRegEmailChanged, this, &CCurrentUser::userChanged));
        check(connect(board, &CSwitchBoard::doSpaceAdded, this, &CCurrentUser::myCloudServerChanged));
        check(connect(board, &CSwitchBoard::doSpaceManagerInitialized, this, &CCurrentUser::myCloudServerChanged));
        check(connect(board, &CSwitchBoard::doSpaceModified, this, &CCurrentUser::throttleMyCloudServerChanged,
                      Qt::QueuedConnection));
        check(connect(board, &CSwitchBoard::doProfileChanged, this, &CCurrentUser::userChanged));
        check(connect(board, &CSwitchBoard::settingChanged, this, &CCurrentUser::canCreateSpaceChanged));
    }
    if (CScreenLockManager* lock = CScreenLockManager::instance())
        check(connect(lock, &CScreenLockManager::localInstallationEncryptedChanged, this, &CCurrentUser::userChanged));
    check(connect(&m_MyCloudServerTimer, &QTimer::timeout, this, &CCurrentUser::myCloudServerChanged));
}

CCurrentUser::~CCurrentUser() = default;

// ---- Properties --------------------------------------------------------------

QString CCurrentUser::name() const
{
    CRegServer* regServer = CKernel::sRegServer();
    return regServer ? regServer->getDisplayName(false) : QString();
}

QString CCurrentUser::initials() const
{
    return CStringHelper::computeUserInitials(name());
}

QString CCurrentUser::email() const
{
    CRegServer* regServer = CKernel::sRegServer();
    return regServer ? regServer->getRegEmail() : QString();
}

QString CCurrentUser::phone() const
{
    CRegServer* regServer = CKernel::sRegServer();
    return regServer ? regServer->getPhone() : QString();
}

QString CCurrentUser::mobile() const
{
    CRegServer* regServer = CKernel::sRegServer();
    return regServer ? regServer->getMobile() : QString();
}

QUrl CCurrentUser::image() const
{
    if (!CKernel::isSpaceManagerInitialized())
        return QUrl();
    CRegServer* regServer = CKernel::sRegServer();
    if (!regServer)
        return QUrl();
    const QUrl url = CPublicUserData().getProfilePictureUrl(regServer->getProfilePicureID());
    if (url.isEmpty()) {
        // The picture has not arrived yet: ask for the changed profiles now;
        // userChanged follows when it is here.
        regServer->downloadSetUserInfoAsap();
        return QUrl();
    }
    CEncryptedFile file(url.toLocalFile());
    bool keyAvailable = false;
    if (file.isEncrypted(&keyAvailable) && !keyAvailable)
        return QUrl();
    return url;
}

quint64 CCurrentUser::myCloudServerFigure(int statisticType) const
{
    if (!CKernel::isSpaceManagerInitialized())
        return 0;
    const CSpaceStatistics statistics = CKernel::sSpaceManager()->getStatisticsForMyCloudServer();
    return statistics.get<quint64>(CSpaceStatistics::Type(statisticType), 0);
}

quint64 CCurrentUser::usedQuota() const
{
    return myCloudServerFigure(CSpaceStatistics::DepotDiskUsed);
}

quint64 CCurrentUser::totalQuota() const
{
    return myCloudServerFigure(CSpaceStatistics::DepotDiskLimit);
}

bool CCurrentUser::canCreateSpace() const
{
    return CSpaceActionValidator(KLSpaceID(0)).isCreateSpaceEnabled();
}

bool CCurrentUser::isInboxUser() const
{
    return CSpaceActionValidator(KLSpaceID(0)).iAmInboxUser();
}

// ---- Reactions -------------------------------------------------------------------

void CCurrentUser::onAddressChanged(quint32 addressID)
{
    CRegServer* regServer = CKernel::sRegServer();
    CUserManager* users = CUserManager::instance();
    if (!regServer || !users)
        return;
    if (users->getAddress(regServer->getRegUserName()).getID() != addressID)
        return;
    emit canCreateSpaceChanged();
    emit userChanged();
}

void CCurrentUser::throttleMyCloudServerChanged()
{
    if (!m_MyCloudServerTimer.isActive())
        m_MyCloudServerTimer.start();
}

// ---- Profile fields --------------------------------------------------------------

void CCurrentUser::setName(const QString& name)
{
    saveProfileField(PF_Name, name);
}

void CCurrentUser::setPhone(const QString& phone)
{
    saveProfileField(PF_Phone, phone);
}

void CCurrentUser::setMobile(const QString& mobile)
{
    saveProfileField(PF_Mobile, mobile);
}

void CCurrentUser::saveProfileField(ProfileField field, const QString& value)
{
    allowProxyCredentialPromptAgain();
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, field, value]() {
        // Only the filled field changes: the registration client leaves the
        // empty ones as they are.
        const CUserProfile profile(field == PF_Name ? value : QString(), QString(),
                                   field == PF_Phone ? value : QString(), field == PF_Mobile ? value : QString(),
                                   QString());
        if (CRegServer* regServer = CKernel::sRegServer())
            regServer->saveProfileData(profile);
        emitCurrentUserChanged(guard);
    });
}

// ---- E-mail address ----------------------------------------------------------------

bool CCurrentUser::isAcceptableEmail(const QString& email)
{
    // Anchored at the very start and end (a "$" would let a final line break
    // through), and no blank or control character in any part: the address
    // goes into the server's mail headers.
    static const QRegularExpression s_Pattern(
        QStringLiteral("\\A[^\\s\\p{Cc}\\p{Z}]+@[^\\s\\p{Cc}\\p{Z}]+\\.[^\\s\\p{Cc}\\p{Z}]+\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    return s_Pattern.match(email).hasMatch();
}

void CCurrentUser::setEmail(const QString& email)
{
    allowProxyCredentialPromptAgain();
    const QPointer<QObject> guard(this);
    const std::shared_ptr<QString> inProgress = m_EmailChangeInProgress;
    CModelDataFetcherController::execAsync(guard, [guard, inProgress, email]() {
        CRegServer* regServer = CKernel::sRegServer();
        if (!regServer)
            return;
        if (email == regServer->getRegEmail() || email == *inProgress)
            return;
        *inProgress = email;
        QString title = CCurrentUser::tr("Error");
        QString text;
        if (!isAcceptableEmail(email)) {
            text = CCurrentUser::tr("Invalid email address.");
        } else {
            CPhrase phrase;
            const CRegResult::Code result = regServer->sendNewEmail(email, regServer->getRegUserName(), phrase);
            switch (result) {
            case CRegResult::eRegOK:
                title = CCurrentUser::tr("Info");
                text = CCurrentUser::tr("A confirmation email has been sent to %1. Your email address will be "
                                        "updated on the server once you have clicked on the confirmation link in "
                                        "the email.")
                           .arg(email);
                break;
            case CRegResult::eRegUserNameInUse:
                title = CCurrentUser::tr("Info");
                text = CCurrentUser::tr("Email address successfully updated.");
                break;
            case CRegResult::eRegEmailInUse:
                text = CCurrentUser::tr("Email address is already in use.");
                break;
            case CRegResult::eRegEmailOnForeignServer:
                text = CCurrentUser::tr("Email address is in use by a foreign Registration Server.");
                break;
            default:
                text = phrase.toString();
                break;
            }
        }
        showCurrentUserAlert(title, text);
        emitCurrentUserChanged(guard);
        inProgress->clear();
    });
}

// ---- Passwords -------------------------------------------------------------------

void CCurrentUser::getTempPassword()
{
    allowProxyCredentialPromptAgain();
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard]() {
        CRegServer* regServer = CKernel::sRegServer();
        if (!regServer)
            return;
        QString unusedUrl;
        CPhrase phrase;
        const CRegResult::Code result =
            regServer->requestTemporarPassword(regServer->getLoginName(), unusedUrl, phrase, nullptr);
        if (result != CRegResult::eRegOK) {
            showCurrentUserAlert(CCurrentUser::tr("Unable to get temporary password"), phrase.toString());
            return;
        }
        CModelDataFetcherController::execCallback(guard, [guard]() {
            if (auto* user = qobject_cast<CCurrentUser*>(guard.data()))
                emit user->tempPasswordSent();
        });
    });
}

std::function<void()> CCurrentUser::s_QuitProgram;

void CCurrentUser::logOutOfProgram()
{
    KL_INFO << "The account logs out of this program, which then ends";
    if (CRegServer* regServer = CKernel::sRegServer())
        regServer->logout();
    if (s_QuitProgram) {
        s_QuitProgram();
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void CCurrentUser::setPassword(const QString& oldPassword, const QString& newPassword, bool isTemp)
{
    if (newPassword.size() < 8) {
        showCurrentUserAlert(tr("Invalid password"), tr("Password must be at least 8 characters long."));
        return;
    }
    if (oldPassword.isEmpty()) {
        showCurrentUserAlert(tr("Invalid password"), tr("Password required."));
        return;
    }
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, oldPassword, newPassword, isTemp]() {
        CRegServer* regServer = CKernel::sRegServer();
        if (!regServer)
            return;
        CPhrase phrase;
        CRegResult::Code result;
        if (isTemp) {
            QString unusedUrl;
            result = regServer->login(regServer->getLoginName(), newPassword, QString(), oldPassword, unusedUrl,
                                      phrase, nullptr);
        } else {
            result = regServer->sendChangePassword(oldPassword, newPassword, phrase);
        }
        if (result != CRegResult::eRegOK) {
            showCurrentUserAlert(CCurrentUser::tr("Unable to set password"), phrase.toString());
            return;
        }
        CModelDataFetcherController::execCallback(guard, [guard]() {
            if (auto* user = qobject_cast<CCurrentUser*>(guard.data()))
                emit user->passwordChanged();
        });
    });
}

// ---- Profile picture -------------------------------------------------------------

void CCurrentUser::setProfilePicture(const QPixmap& image)
{
    // Pixmaps belong to the GUI thread; FETCH works on the image.
    setProfileImage(image.toImage());
}

void CCurrentUser::setProfileImage(const QImage& image)
{
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, image]() {
        const QImage scaled = image.scaled(s_ProfilePictureSide, s_ProfilePictureSide, Qt::KeepAspectRatio,
                                           Qt::FastTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        scaled.save(&buffer, "PNG");
        if (bytes.size() > s_ProfilePictureMaxBytes) {
            CModelDataFetcherController::execCallback(guard, []() {
                showCurrentUserAlert(CCurrentUser::tr("Error"),
                                     CCurrentUser::tr("Failed to scale down image, please select a smaller picture"));
            });
            return;
        }
        CRegServer* regServer = CKernel::sRegServer();
        const bool stored = regServer && regServer->setProfilePicture(bytes);
        CModelDataFetcherController::execCallback(guard, [guard, stored]() {
            if (!stored) {
                showCurrentUserAlert(CCurrentUser::tr("Error"), CCurrentUser::tr("Unable to set profile picture"));
                return;
            }
            if (auto* user = qobject_cast<CCurrentUser*>(guard.data()))
                emit user->userChanged();
        });
    });
}

QUrl CCurrentUser::choosePictureFile() const
{
    const QString path = COpenFileDialog::getOpenFileName(
        tr("Choose Picture"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        tr("Pictures (*.png *.jpg *.jpeg *.bmp *.gif)"));
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

void CCurrentUser::setProfilePictureFromPath(const QUrl& fileUrl)
{
    const QPixmap pixmap(fileUrl.toLocalFile());
    if (pixmap.isNull()) {
        KL_CRITICAL << "Unable to create pixmap from file" << fileUrl.toString();
        showCurrentUserAlert(tr("Error"), tr("An error has occurred."));
        return;
    }
    setProfilePicture(pixmap);
}

void CCurrentUser::clearProfilePicture()
{
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard]() {
        CRegServer* regServer = CKernel::sRegServer();
        const bool cleared = regServer && regServer->setProfilePicture(QByteArray());
        CModelDataFetcherController::execCallback(guard, [guard, cleared]() {
            if (!cleared) {
                showCurrentUserAlert(CCurrentUser::tr("Error"), CCurrentUser::tr("Unable to clear profile picture"));
                return;
            }
            if (auto* user = qobject_cast<CCurrentUser*>(guard.data()))
                emit user->userChanged();
        });
    });
}
