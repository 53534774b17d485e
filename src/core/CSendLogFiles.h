// A support request to the operator: facts about this installation, the
// user's contact details and description as a multipart form, optionally
// with a zip archive of the log folder (with a generated info.txt) and of
// further files. Three steps: reset (collect the facts), prepareLogs (build
// the zip), sendLogs (post the form). Progress is published as a state with
// a message; the GUI reads both while a worker thread may be changing them,
// so both live under the lock and every signal is sent after it is let go.
// The request and the zipper are used only on the thread that made them.
#pragma once

#include "misc/CPath.h"
#include "transfer/CHTTPImpl.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

class CHttpProtocol;
class CZipper;

class CSendLogFiles : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString contactName READ contactName WRITE setContactName)
    Q_PROPERTY(QString contactEmail READ contactEmail WRITE setContactEmail)
    Q_PROPERTY(QString contactTel READ contactTel WRITE setContactTel)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(bool attachLogFiles READ attachLogFiles WRITE setAttachLogFiles)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage)

public:
    // In this order in info.txt and in the form.
    enum Field {
        F_Version,
        F_OperatingSystem,
        F_Usb,
        F_Language,
        F_DeviceName,
        F_UserName,
        F_RegistrationEmail,
        F_SpaceUrls,
        F_ContactName,
        F_ContactEmail,
        F_ContactTel,
        F_Description
    };

    enum State {
        S_Initialized = 0,
        S_Preparing = 1,
        S_Prepared = 2,
        S_Sending = 3,
        S_Sent = 4,
        S_Aborted = 5,
        S_Finished = 6
    };
    Q_ENUM(State)

    explicit CSendLogFiles(QObject* parent = nullptr);
    ~CSendLogFiles() override;

    bool initialize();
    void reset(QStringList spaceUrls);
    static QStringList gatherSpaceUrls();
    bool prepareLogs();
    bool sendLogs();
    void abortZipper();

    static QString fieldToInfoTxt(Field field);
    static QString fieldToFormField(Field field);

    void setField(Field field, const QString& value);
    QString getField(Field field) const;
    void setContactName(const QString& value) { setField(F_ContactName, value); }
    QString contactName() const { return getField(F_ContactName); }
    void setContactEmail(const QString& value) { setField(F_ContactEmail, value); }
    QString contactEmail() const { return getField(F_ContactEmail); }
    void setContactTel(const QString& value) { setField(F_ContactTel, value); }
    QString contactTel() const { return getField(F_ContactTel); }
    void setDescription(const QString& value) { setField(F_Description, value); }
    QString description() const { return getField(F_Description); }

    void setAttachLogFiles(bool attach);
    bool attachLogFiles() const;
    void setAttachments(const QList<CPath>& attachments);
    QString getFileName() const;
    State state() const;
    QString errorMessage() const;
    CHTTPImpl::CStatus getLastStatus() const;

    // The message is always replaced; stateChanged only when the state
    // changes, sent after the lock is let go.
    void setState(State state, const QString& message);

    // The archive's path in the folder for logs to send.
    CPath archivePath() const;

public slots:
    void onInitialize() { initialize(); }
    void onPrepareLogs();
    void onUpload();
    void onAbort();
    void onFinished();

signals:
    void stateChanged(int s);
    void zipProgress(unsigned int total, unsigned int actual, qint64 bytes, QString fileName);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);

protected slots:
    void onRequestFinished(bool error);
    void onZipError(unsigned int code);

private:
    void initializeFileName();
    void finalize();
    void writeInfoTxt(const QMap<Field, QString>& fields) const;
    void connectOwnSlots();

    mutable QRecursiveMutex m_Lock;
    QString m_FileName;
    QList<CPath> m_Attachments;
    QMap<Field, QString> m_Fields;
    bool m_AttachLogFiles = true;
    CZipper* m_Zipper = nullptr;
    CHttpProtocol* m_Request = nullptr;
    State m_State = S_Initialized;
    QString m_ErrorMessage;
};
