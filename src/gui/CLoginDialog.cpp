#include "gui/CLoginDialog.h"

#include "RegServerCom/CRegServer.h"
#include "app/CServerLink.h"
#include "app/CUrlHelper.h"
#include "gui/CControlHelper.h"
#include "gui/CPanel.h"
#include "gui/CQmlManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString g_LoginPanelsLoaderName = QStringLiteral("login_panels_loader");
const QString g_LoginPanelsName = QStringLiteral("login_panels");

} // namespace

CLoginDialog::CLoginDialog(QObject* parent) : QObject(parent)
{
    CControlHelper loader(g_LoginPanelsLoaderName, true);
    loader.connectQmlSignalToSlot(SIGNAL(loaded()), this, SLOT(onLoginPanelsLoaded()));
}

CLoginDialog::~CLoginDialog() = default;

void CLoginDialog::run()
{
    m_Running = true;
    if (m_QmlLoaded) {
        CQmlManager::instance()->setQmlProperty(g_LoginPanelsName, QStringLiteral("visible"), true);
        onLoginPanelsLoaded();
        return;
    }
    CQmlManager::instance()->setQmlProperty(g_LoginPanelsLoaderName, QStringLiteral("active"), true);
}

void CLoginDialog::onLoginPanelsLoaded()
{
    if (!m_Running)
        return;
    init();
    if (!m_QmlLoaded) {
        CControlHelper link(QStringLiteral("kl_prov_info_link"), true);
        link.connectQmlSignalToSlot(SIGNAL(clicked()), this, SLOT(openProviderInfoUrl()));
        addPanel(KL_LOGIN_PANEL);
        addPanel(KL_WEB_LOGIN_PANEL);
        m_QmlLoaded = true;
    }
    start();
    if (CPanel* pending = m_PendingPanel) {
        m_PendingPanel = nullptr;
        pending->show(false);
    }
}

void CLoginDialog::quit()
{
    m_Running = false;
    hidePanel();
    CQmlManager* manager = CQmlManager::instance();
    if (m_QmlLoaded)
        manager->setQmlProperty(g_LoginPanelsName, QStringLiteral("visible"), false);
    else
        manager->setQmlProperty(g_LoginPanelsLoaderName, QStringLiteral("active"), false);
    manager->showScreen(QStringLiteral("spaces"));
    emit loginFinished();
}

void CLoginDialog::showSplashScreen(bool shown)
{
    CQmlManager::instance()->setQmlProperty(QStringLiteral("logindialog_loading_screen"), QStringLiteral("shown"),
                                            shown);
}

void CLoginDialog::showActivityIndicator(bool on)
{
    if (!m_QmlLoaded)
        return;
    CQmlManager::instance()->callQmlMethod(QStringLiteral("logindialog_activity_indicator"), on ? "start" : "stop",
                                           nullptr, QVariant());
}

void CLoginDialog::startTimer(int seconds)
{
    if (!m_Timer) {
        m_Timer = new QTimer(this);
        const bool connect_result = connect(m_Timer, SIGNAL(timeout()), this, SLOT(onTimerTick()));
        KL_ASSERT(connect_result);
    }
    m_Timer->setSingleShot(false);
    m_Timer->start(seconds * 1000);
}

void CLoginDialog::stopTimer()
{
    if (m_Timer)
        m_Timer->stop();
}

int CLoginDialog::timerInterval() const
{
    return m_Timer ? m_Timer->interval() : 0;
}

bool CLoginDialog::isTimerActive() const
{
    return m_Timer && m_Timer->isActive();
}

void CLoginDialog::onTimerTick()
{
    tick();
}

bool CLoginDialog::isOpenableUrl(const QUrl& url)
{
    return CServerLink::mayOpen(url);
}

QString CLoginDialog::withoutCookie(const QString& url)
{
    QUrl parsed(url, QUrl::TolerantMode);
    QUrlQuery query(parsed);
    if (!query.hasQueryItem(QStringLiteral("cookie")))
        return url;
    query.removeAllQueryItems(QStringLiteral("cookie"));
    parsed.setQuery(query);
    return parsed.toString(QUrl::FullyEncoded);
}

void CLoginDialog::openURL(const char* url)
{
    // What the server or a page sent may be anything: a local file, a
    // program's scheme.
    const QUrl parsed = CServerLink::checked(QString::fromUtf8(url ? url : ""), "Login dialog");
    if (!parsed.isEmpty())
        CUrlHelper::openUrl(parsed);
}

void CLoginDialog::addPanel(KLControlID id)
{
    CPanel* panel = new CPanel(this, id);
    addControl(id, panel);
}

void CLoginDialog::openProviderInfoUrl()
{
    CRegServer* server = sRegServer();
    if (!server)
        return;
    // The browser outside is no place for the account's web session.
    const QString url = withoutCookie(server->getGotoUrl(CRegServer::GU_ProviderInfo, 0, 0, QString(), QString(),
                                                         QString()));
    openURL(url.toUtf8().constData());
}

void CLoginDialog::setAcceptNewsletter(bool accept)
{
    if (CSettings* settings = sSettings())
        settings->setSetting(CSetting::AcceptNewsletter, accept);
}
