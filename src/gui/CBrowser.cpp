#include "gui/CBrowser.h"

#include "kernel/CGlobal.h"

#include <QUrl>
#include <QUrlQuery>

CBrowser::CBrowser(const QString& name) : m_Helper(new CControlHelper(name, true))
{
    m_Helper->connectQmlSignalToSlot(SIGNAL(loadFinished(bool)), this, SLOT(onPageLoaded(bool)));
    m_Helper->connectQmlSignalToSlot(SIGNAL(urlChanged()), this, SLOT(onPageLoading()));
    const bool connect_result = connect(this, SIGNAL(setEnabled(bool)), m_Helper, SLOT(setEnabled(bool)));
    KL_ASSERT(connect_result);
    m_Helper->setQmlProperty("enabled", true, false);
    m_Helper->setQmlProperty("visible", true, false);
    setURL("about:blank");
    m_Helper->callQmlMethod("clearCache", nullptr, QVariant());
}

CBrowser::~CBrowser()
{
    delete m_Helper;
}

const char* CBrowser::url()
{
    m_Url = m_Helper->getQmlProperty("url").toString().toUtf8();
    return m_Url.constData();
}

QString CBrowser::redactedForLog(const QString& url)
{
    QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.hasQuery())
        return url;
    QUrlQuery query(parsed);
    const QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    QList<QPair<QString, QString>> shown;
    bool redacted = false;
    for (const auto& item : items) {
        const QString key = QUrl::fromPercentEncoding(item.first.toUtf8()).toLower();
        if (key == QLatin1String("cookie") || key == QLatin1String("dev")) {
            shown.append({item.first, QStringLiteral("(hidden)")});
            redacted = true;
        } else {
            shown.append(item);
        }
    }
    if (!redacted)
        return url;
    query.setQueryItems(shown);
    parsed.setQuery(query);
    return parsed.toString(QUrl::FullyEncoded);
}

void CBrowser::setURL(const char* url)
{
    const QString text = QString::fromUtf8(url ? url : "");
    KL_INFO << "Login browser opens " + redactedForLog(text);
    m_Helper->setQmlProperty("url", text, true);
}

int CBrowser::width()
{
    return m_Helper->getQmlProperty("width").toInt();
}

int CBrowser::height()
{
    return m_Helper->getQmlProperty("height").toInt();
}

const char* CBrowser::getField(const char* name)
{
    QString value;
    m_Helper->callQmlMethod("getElementValue", value, QString::fromUtf8(name ? name : ""));
    m_Field = value.toUtf8();
    return m_Field.constData();
}

void CBrowser::copyPage(KLBrowser* other)
{
    if (!other)
        return;
    // The other browser's buffer changes on its next url(): copy first.
    const QByteArray url = other->url();
    setURL(url.constData());
}

const char* CBrowser::fieldsUrl()
{
    QVariant result;
    m_Helper->callQmlMethod("elementsUrl", &result, QVariant());
    m_FieldsUrl = result.toUrl().toString(QUrl::FullyEncoded).toUtf8();
    return m_FieldsUrl.constData();
}

void CBrowser::onPageLoading()
{
    pageLoading();
}

void CBrowser::onPageLoaded(bool success)
{
    if (success)
        pageLoaded();
}
