// Answers "/inboxUpload": a visitor of an upload inbox sends each file as one
// PUT to
//   /inboxUpload/<inbox global ID>/<comment number>/<file name>
// with the number of a comment stored before in the visitor's session (-1
// for none). The file goes into the inbox folder as a new file; the answer
// carries it, and the session remembers it among its uploads.
//
// The request comes from a stranger: the name, the declared length and the
// limits of the Space and the inbox are checked before a byte of the body is
// read, a refusal closes the connection instead of reading the body, and an
// upload never replaces a file of the inbox folder.
#pragma once

#include "api/CFilesApi.h"

class CDBInbox;

class CInboxApi : public CFilesApi
{
    Q_OBJECT

public:
    CInboxApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api);

    // The inbox exists and the visitor's inbox session fits it (or the
    // request is a preflight OPTIONS); an unknown inbox has been answered.
    bool validate() override;
    void handleRequest() override;

    // The parts of a request path; false when it has not exactly the inbox,
    // the comment number and one name after the route.
    static bool splitUploadPath(const QString& decodedPath, QByteArray& inboxGlobalID, int& commentNumber,
                                QString& fileName);
    // A declared Content-Length: decimal digits only, read as an unsigned
    // 64-bit number; false for anything else.
    static bool parseContentLength(const QByteArray& text, quint64& length);

protected:
    // Imports the received file and answers with the new file.
    Cont<Unit> addFile(const CDBInbox& inbox, const CSpacePathKey& key, const CPath& tempPath,
                       const QString& comment);

private:
    // Answers a refusal made before the body was read; the connection is
    // closed rather than the body read (status 0: the error's own).
    void refuseBeforeBody(ApiError error, const QString& text, int status = 0);
    // The checks before any body byte; false when refused and answered.
    bool checkBeforeBody(const CDBInbox& inbox, const QString& fileName, quint64& contentLength);
};
