// The embedded browser of the QML UI ("NativeWebView"): Qt WebEngine's view
// with three additions. After a page has loaded it can run a fixed script
// that collects the page's hidden input fields, kept by element ID with the
// URL of the page they came from, so that the login pages can read what the
// service left there; it reports the end of every load once, with
// loadFinished(ok); and it carries the flag isLogin of the login flow's
// views, which browse in a profile of their own that keeps nothing on disk.
#pragma once

#include <QJSValue>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QtWebEngine/private/qquickwebengineview_p.h>

class QQuickWebEngineLoadRequest;
class QQuickWebEngineProfile;

class CNativeWebView : public QQuickWebEngineView
{
    Q_OBJECT
    Q_PROPERTY(bool isLogin READ isLogin WRITE setIsLogin NOTIFY isLoginChanged)

public:
    explicit CNativeWebView(QQuickItem* parent = nullptr);
    ~CNativeWebView() override;

    bool isLogin() const { return m_IsLogin; }
    // Emits isLoginChanged() on every call. A login view is switched to an
    // off-the-record profile before its first load.
    void setIsLogin(bool isLogin);

    Q_INVOKABLE void setCallBack(QJSValue cb);
    // The value of the hidden input with that ID, null when there is none.
    Q_INVOKABLE QString getElementValue(QString id) const;
    // The page the hidden fields were read from (empty before the first).
    Q_INVOKABLE QUrl elementsUrl() const { return m_ElementsUrl; }
    // Clears the HTTP cache and the cookies of the view's profile, so that
    // the next login starts without the last one's session. A login view's
    // profile keeps no HTTP cache at all.
    Q_INVOKABLE void clearCache();

    // The script run in a loaded page; its result maps element IDs to values.
    static QString hiddenFieldScript();

signals:
    void loadFinished(bool ok);
    void singleTapped();
    void isLoginChanged();

protected slots:
    void onLoadingChanged(QQuickWebEngineLoadRequest* loadRequest);
    void onJavaScriptResultReceived(QJSValue result);

private:
    bool m_IsLogin = false;
    QJSValue m_Callback;
    QMap<QString, QString> m_ElementValues;
    QUrl m_ElementsUrl;
    // The page whose script result is awaited.
    QUrl m_ScriptUrl;
    QQuickWebEngineProfile* m_LoginProfile = nullptr;
};
