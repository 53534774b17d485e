// The web view of the service's pages (login, registration, new password).
#pragma once

#include "app/KLLoginDialog.h"
#include "gui/CControlHelper.h"

#include <QByteArray>
#include <QObject>

class CBrowser : public QObject, public KLBrowser
{
    Q_OBJECT

public:
    explicit CBrowser(const QString& name);
    ~CBrowser() override;

    const char* url() override;
    // Logged without the values that identify the account or the device.
    void setURL(const char* url) override;
    int width() override;
    int height() override;
    const char* getField(const char* name) override;
    void copyPage(KLBrowser* other) override;
    // The view's elementsUrl(): the page its fields are read from.
    const char* fieldsUrl() override;

    // The URL as it may be written to the log: the values of the query items
    // that would let a reader act as the account or the device are replaced.
    static QString redactedForLog(const QString& url);

signals:
    void setEnabled(bool enabled) override;

public slots:
    void onPageLoading();
    void onPageLoaded(bool success);

private:
    CControlHelper* m_Helper;
    QByteArray m_Url;
    QByteArray m_Field;
    QByteArray m_FieldsUrl;
};
