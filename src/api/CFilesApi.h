// Answers the requests under "/files" and "/webdav": a GET sends a file's
// bytes as a chunked body (or the list of a folder's entries), a PUT stores
// the body as a new file or version, an OPTIONS gets the preflight answer.
// A request names the entry by a path, optionally with a file ID, a version
// ID and a trash marker:
//   [/trash][/id/FILEID][/version/VERSIONID]/SPACEID/PATH
// It is also the base of the preview, inbox, backup, CSV-export, QR-code and
// folder-zip handlers, which bring their own handleRequest.
#pragma once

#include "api/CApiResponse.h"
#include "core/CSpacePathKey.h"
#include "misc/CPath.h"

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QUrl>

#include <memory>

class CDBFile;
class CDBVersion;
class CEncryptedFile;

// The key, file ID and version ID a request path names; an empty key when
// the path does not decode (no Space ID, an ID that is no number or 0).
CSpacePathKey decodeWebdavUrl(const QUrl& url, quint32& fileID, quint32& versionID);

class CFilesApi : public CApiResponse
{
    Q_OBJECT

public:
    // The largest piece read from a file per pass of the event loop, and the
    // write backlog of the socket at which no further piece is read.
    static constexpr qint64 c_BlockSize = 4 * 1024 * 1024;
    static constexpr qint64 c_MaxBacklog = 100 * 1024 * 1024;
    // How long a client may leave bytes unread before the download ends.
    static constexpr qint64 c_StalledClientSeconds = 10;
    // The stall allowed to downloads started from now on, in milliseconds;
    // 0 or less restores c_StalledClientSeconds. Lets tests see the abort
    // without waiting.
    static void setStalledClientMs(qint64 milliseconds);
    static qint64 stalledClientMs();

    CFilesApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api);
    ~CFilesApi() override;

    // Checks the access, then handles the request or answers "Missing
    // session".
    void run();
    // Whether the request may be served: the web GUI's session, a valid
    // Authorization header, or a preflight OPTIONS.
    virtual bool validate();
    // Decodes the path and dispatches by method.
    virtual void handleRequest();
    // Whether downloads are named attachments (the preview shows them).
    virtual bool downloadAsAttachment();

    // Whether a decoded request path is fit to name an entry: no "." or ".."
    // segment and no control character in any segment.
    static bool isSafeEntryPath(const QString& decodedPath);
    // The lines of a folder list, one link per entry; names are escaped as
    // HTML and percent-encoded in the link.
    static QByteArray dirListHtml(const QList<CDBFile>& entries);

    // How long a download waits for a version to come from the server.
    static constexpr int c_FetchTimeoutMs = 10 * 60 * 1000;
    // The wait of fetches started from now on; 0 or less restores the
    // default.
    static void setFetchTimeoutMs(int milliseconds);
    static int fetchTimeoutMs();

    // A local file with the version's bytes: the Space folder, the offline
    // archive (copied there from the version cache when it is in it), the
    // export-data folder, or else the offline archive once the version has
    // been fetched, pinned for that meanwhile. An empty path when pinning
    // fails or the fetch takes longer than fetchTimeoutMs().
    Cont<CPath> getLocalPathToFile(const CDBFile& file, const CDBVersion& version);

    // Sends the local file as a chunked body under the file name; delivers
    // once every byte and the terminating chunk have gone out.
    Cont<Unit> performDownload(const CPath& path, const QString& fileName);
    // The same for an open device; source names it in the log.
    Cont<Unit> performDownload(std::unique_ptr<QIODevice> file, const QString& source, const QString& fileName,
                               const QDateTime& lastModified);

    // How long an upload waits for the system to record its version (and,
    // with "sync", to make it current) before answering error 1.
    static constexpr int c_UploadWaitTimeoutMs = 10 * 60 * 1000;
    // The wait of uploads started from now on; 0 or less restores the
    // default. Lets tests see the time-out without waiting ten minutes.
    static void setUploadWaitTimeoutMs(int milliseconds);
    static int uploadWaitTimeoutMs();

    // The name an Apple mobile browser's photo upload is stored under: its
    // base name, a blank, the local short date and time (with "-" for "/"),
    // a dot and its suffix; any other name as it is.
    static QString datedPhotoName(const QString& name, const QDateTime& localTime);

protected:
    // Stores the request body as a new file at the key, or as a new version
    // of the file there, and answers with the file and the new version's ID.
    Cont<Unit> uploadFile(CSpacePathKey key);
    // The first error of the names of the folders the upload to key would
    // make (E_None when it makes none or all pass); looked is false when
    // the existing folders could not be looked up.
    static CFileNameValidatorCore::Error newFoldersNameError(const CSpacePathKey& key, bool* looked);
    // Streams the request body into a new temporary file of the import-data
    // folder; its path once the request has ended and every byte is written.
    Cont<CPath> uploadTempFile();
    // Hands the temporary file to the import and waits for its version.
    Cont<Unit> importUploadedFile(const CSpacePathKey& key, const CPath& tempPath);
    // Closes and deletes the temporary file unless the import has it.
    void discardUpload();

    // Answers a GET once the request has arrived: the file the key names
    // (or the file of that ID, which must be one of the key's Space), in the
    // version asked for (which must be one of that file) or its recent one.
    Cont<Unit> downloadFile(const CSpacePathKey& key, quint32 fileID, quint32 versionID);
    // The list of a folder's entries.
    QByteArray mkDirList(const CDBFile& folder);
    // Drops the temporary pin this download put on its version, if any.
    void releasePin();

    bool m_PinnedForDownload = false;
    quint32 m_PinnedVersionID = 0;
    // The upload's temporary file while it is this answer's to delete.
    std::shared_ptr<CEncryptedFile> m_UploadFile;
    CPath m_UploadPath;
    bool m_UploadFailed = false;
};
