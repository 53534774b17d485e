// Whether a newer client can be downloaded: when the registration server's
// poll reports an update (or the user asks), fetches the operator's update
// document, compares its version with ours and publishes a one-line message
// with the download link, asking the GUI for a dialog unless the user chose
// to ignore that version. Lives in the main thread.
#pragma once

#include "IniFile/CVersionNumber.h"

#include <QObject>
#include <QString>
#include <QUrl>

class CHttpProtocol;

class CUpdateInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString message READ getMessage NOTIFY messageChanged)

public:
    // 0: results of a running check are dropped; 1: automatic; 2: the user asked.
    enum CheckState { CS_Idle = 0, CS_Automatic = 1, CS_User = 2 };

    explicit CUpdateInfo(QObject* parent = nullptr);
    ~CUpdateInfo() override;

    Q_INVOKABLE QUrl getUrl() const;
    QString getMessage() const { return m_Message; }
    int checkState() const { return m_CheckState; }
    const CVersionNumber& availableVersion() const { return m_AvailableVersion; }
    // A request for the update document is under way.
    bool isChecking() const;

public slots:
    void initialize();
    void onUpdateAvailableChanged();
    void onCheckForUpdates();
    void onRequestFinished(bool error);
    void onDontShowAgainClick(bool check);

signals:
    void messageChanged();
    void showDialog(QString html);

protected:
    // What the registration server's last poll reported.
    virtual bool isUpdateReported() const;
    virtual bool isVersionExpired() const;

private:
    void requestUpdateDocument();
    void evaluateBody(const QByteArray& body);
    void showNoUpdateAvailable();
    void setMessage(const QString& message);

    QUrl m_Url;
    CHttpProtocol* m_Request = nullptr;
    CVersionNumber m_AvailableVersion;
    int m_CheckState = CS_Automatic;
    QString m_Message;
};
