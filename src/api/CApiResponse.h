// The answer base of the JSON API and of the file handlers: the state of an
// error reply, the end-of-request continuation through which reply steps
// wait until the whole request has arrived, the JSON reply writers, and the
// bridge to event groups, through which a handler that generated events
// answers once the system has applied them.
//
// Handlers are chains of continuations. Writing a reply, an error reply too,
// ends the chain: the writers' continuations never deliver. Steps that wait
// for something outside the request are guarded by this object, which goes
// when the client does, so a chain whose client left stops at its next step.
#pragma once

#include "RegServerCom/CRegResult.h"
#include "api/CHttpResponse.h"
#include "core/CFileNameValidatorCore.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CPhrase.h"
#include "misc/cont/Cont.h"

#include <QVariant>
#include <QVariantMap>

class CDBFile;
class CDBVersion;
class CSpacePathKey;
class CGenerateEvent;
class CGuiEventWaiter;
class QUrl;

class CApiResponse : public CHttpResponse
{
    Q_OBJECT

public:
    // The error numbers of the JSON API.
    enum ApiError {
        InternalError = 1,
        MethodNotAllowed = 2,
        UnknownError = 3,
        MissingParameter = 20,
        InvalidParameter = 21,
        InsufficientRights = 30,
        UnknownSpace = 40,
        UnknownUser = 41,
        UnknownAddressId = 42,
        InvalidFileKey = 43,
        ResourceNotFound = 44,
        MissingSession = 50,
        InvalidLogin = 51,
        ProxyAuthenticationRequired = 52,
        RegistrationNotActivated = 53,
        SuperPinRequired = 54,
        AuthenticationRequired = 55,
        TemporarilyUnavailable = 60,
        UpgradeInProgress = 61,
        WebLoginDisabled = 62,
        InboxDisabled = 63,
        UpgradeRequired = 70,
        SuperPinConfirmationRequired = 71,
    };
    Q_ENUM(ApiError)

    CApiResponse(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api, bool isPipeRequest);
    ~CApiResponse() override;

    bool isPipeRequest() const { return m_IsPipeRequest; }
    bool hasError() const { return m_HasError; }
    bool requestEnded() const { return m_RequestEnded; }
    bool bodyWritten() const { return m_BodyWritten; }

    // Queues the generator's events and delivers the group's global ID once
    // the system has processed all of them. Nothing queued: error 1 "Failed
    // to queue events"; the group failed: error 1 "Failed to process
    // events"; none of its events ended within the waiter's limit: error 60
    // (a group whose events keep ending is waited for to its end); each way
    // the chain stops there.
    Cont<QByteArray> queueEventsAndWait(CGenerateEvent& generator);
    // The waiter's group as a step of this answer's chain: its global ID once
    // processed, error 1 "Failed to process events" when the system could not
    // apply it.
    Cont<QByteArray> waitForEventGroup(CGuiEventWaiter* waiter);

    // Writes the JSON error reply at once; running the continuation ends the
    // response once the request has arrived and stops the chain without a
    // value, so nothing bound after it runs and a caller waiting for the
    // chain (evalWithEventLoop) stops waiting at once.
    template <typename T>
    Cont<T> jsonErrorCont(ApiError error, const QString& message)
    {
        return answeredCont<T>(writeVariantResult(jsonError(error, message)));
    }

    // {"result": false, "error", "error_message", "status_code"}; marks this
    // answer as an error reply with the code's status. Error 52 names the
    // proxy while one waits for credentials.
    QVariantMap jsonError(ApiError error, const QString& message);
    static quint32 errorToStatusCode(ApiError error);
    static QString getDefaultMessage(ApiError error);

    // The error of code 70 with the question the web GUI asks before a
    // change that every member of the Space must understand.
    QVariantMap featureUpgradeResponse(CDontShowAgainAlerts::AlertType feature, unsigned int spaceId);
    template <typename T>
    Cont<T> featureUpgradeResponseCont(CDontShowAgainAlerts::AlertType feature, unsigned int spaceId)
    {
        return answeredCont<T>(writeVariantResult(featureUpgradeResponse(feature, spaceId)));
    }
    // A file key of a Space that exists, with a path: goes on with an empty
    // value, else answers error 43 (no Space id or path) or 40.
    Cont<QVariant> checkFileKeyCont(const CSpacePathKey& key);
    // The file record the key names, after the key's own checks; error 43
    // "File not found" when there is none.
    Cont<CDBFile> getFileByFileKeyCont(const CSpacePathKey& key);

    // The rule a new name follows however the entry comes to be (a
    // "createFolder", a folder an upload's path makes, a file an upload
    // makes): the error of the first check the name at the end of path
    // fails, or E_None.
    static CFileNameValidatorCore::Error newFolderNameError(quint32 spaceId, const CPath& path, bool inTrash);
    // The refusal of a name that came as something that is no text (bytes
    // that are no UTF-8, a lone surrogate): the words the scanner uses for
    // such a name on disk.
    static QString notTextNameMessage();
    // Whether the URL's path, its escapes decoded, is UTF-8 text; the decoded
    // path QUrl gives holds replacement characters for what is not.
    static bool isTextUrlPath(const QUrl& url);

    // Error 30 with its default text.
    QVariant missingRightsError();
    // {"result": true} for success; otherwise the error object of fallback
    // (52 for no connection while a proxy waits for credentials, 54 when a
    // super PIN is required) with the phrase, or the server status's text.
    QVariantMap regResultToVariant(CRegResult::Code code, const CPhrase& phrase, ApiError fallback);
    // The reply of the mounted file system for an operating-system error
    // number; the reply status is left alone.
    static QVariantMap errnoReply(int number, const QString& message);

    // Delivers once the request has arrived completely: at once when it has,
    // else when it does, after the steps that asked before.
    Cont<Unit> waitForOnEnd();
    // The value as the JSON reply (a null value as error 1).
    Cont<Unit> writeVariantResult(const QVariant& value);
    // The same for chains of QVariant; stops the chain like every writer.
    Cont<QVariant> writeVariantResultVariant(const QVariant& value);
    // Writes the body (compressed when that pays) with the error status or
    // 200, and ends the response once the request has arrived.
    Cont<Unit> compressAndWrite(const QByteArray& body);
    // The answer to a preflight OPTIONS request.
    void writeDevelopmentOptionsReply();

    // The first download of a version counts as opening it where the Space
    // confirms reading automatically: the open time is stored and the
    // Space's read confirmations are sent soon.
    void markFileRead(CDBVersion version);

    // The step after a written reply: runs the writer's ending and stops.
    template <typename T>
    static Cont<T> answeredCont(const Cont<Unit>& writer)
    {
        return Cont<T>::fromRunFunction([writer](const typename Cont<T>::Receiver& receiver) {
            writer.evalCont();
            if (receiver.stopped)
                receiver.stopped();
        });
    }

    // A continuation that never delivers: the end of a chain.
    template <typename T>
    static Cont<T> stopCont()
    {
        return Cont<T>(nullptr, [](const typename Cont<T>::Callback&) {});
    }

public slots:
    void onEnd() override;

protected:
    bool m_HasError = false;
    quint32 m_ErrorStatusCode = 400;
    Cont<Unit> m_OnEndCont;
    bool m_HasOnEndSteps = false;
    bool m_RequestEnded = false;
    bool m_IsPipeRequest = false;
    bool m_BodyWritten = false;
    // Set for replies to foreign pages, which must not be able to read them.
    bool m_WithoutAllowOrigin = false;
};

// {"result": value}.
QVariantMap boolToVariant(bool value);
