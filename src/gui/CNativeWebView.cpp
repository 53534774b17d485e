#include "gui/CNativeWebView.h"

#include "kernel/CGlobal.h"

#include <QJSValueIterator>
#include <QQuickWebEngineProfile>
#include <QWebEngineCookieStore>
#include <QtWebEngine/private/qquickwebengineloadrequest_p.h>

CNativeWebView::CNativeWebView(QQuickItem* parent) : QQuickWebEngineView(parent)
{
    const bool connect_result =
        connect(this, &QQuickWebEngineView::loadingChanged, this, &CNativeWebView::onLoadingChanged,
                Qt::DirectConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CNativeWebView::~CNativeWebView() = default;

QString CNativeWebView::hiddenFieldScript()
{
    return QStringLiteral(
        "(function() { var result = {}; var i; var elements = document.getElementsByTagName('input'); "
        "for (i=0; i < elements.length; i++) { var elem = elements[i]; if (elem.hasAttribute('type') && "
        "elem.hasAttribute('id') && elem.hasAttribute('value')) { var attr = elem.attributes; if "
        "(attr['type'].nodeValue == 'hidden') { result[attr['id'].nodeValue] = attr['value'].nodeValue; } } } "
        "return result; }()) ");
}

void CNativeWebView::setIsLogin(bool isLogin)
{
    m_IsLogin = isLogin;
    // A service's cookies in the default profile would live on disk and
    // let the next account's web login reuse the last one's session.
    if (isLogin && !m_LoginProfile) {
        m_LoginProfile = new QQuickWebEngineProfile(this);
        m_LoginProfile->setOffTheRecord(true);
        // Nothing of a login page is worth keeping, and clearing a cache
        // while a page loads can stall the next load for good.
        m_LoginProfile->setHttpCacheType(QQuickWebEngineProfile::NoCache);
        setProfile(m_LoginProfile);
    }
    emit isLoginChanged();
}

void CNativeWebView::setCallBack(QJSValue cb)
{
    m_Callback = cb;
}

QString CNativeWebView::getElementValue(QString id) const
{
    const auto found = m_ElementValues.constFind(id);
    return found == m_ElementValues.constEnd() ? QString() : found.value();
}

void CNativeWebView::clearCache()
{
    QQuickWebEngineProfile* current = profile();
    if (!current)
        return;
    if (current->httpCacheType() != QQuickWebEngineProfile::NoCache)
        current->clearHttpCache();
    if (QWebEngineCookieStore* cookies = current->cookieStore())
        cookies->deleteAllCookies();
}

void CNativeWebView::onLoadingChanged(QQuickWebEngineLoadRequest* loadRequest)
{
    if (!loadRequest) {
        klPrintAssert("loadRequest", __FILE__, __LINE__);
        return;
    }
    const LoadStatus status = loadRequest->status();
    if (status == LoadStartedStatus)
        return;
    if (status != LoadSucceededStatus) {
        emit loadFinished(false);
        return;
    }
    if (!m_Callback.isCallable()) {
        emit loadFinished(true);
        return;
    }
    m_ScriptUrl = loadRequest->url();
    runJavaScript(hiddenFieldScript(), m_Callback);
}

void CNativeWebView::onJavaScriptResultReceived(QJSValue result)
{
    m_ElementValues.clear();
    m_ElementsUrl = m_ScriptUrl;
    if (result.isObject()) {
        QJSValueIterator it(result);
        while (it.hasNext()) {
            it.next();
            m_ElementValues.insert(it.name(), it.value().toString());
        }
    }
    emit loadFinished(true);
}
