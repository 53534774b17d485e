// Three small handlers of the local server that give the web GUI files the
// program makes on request:
//   "/backup"     GET: a fresh backup of servers, Spaces and contacts as a
//                 download; PUT: a backup file to import.
//   "/csvexport"  GET /csvexport/<Space ID>: the Space's activities as CSV.
//   "/qrcode"     GET ?text=...: the text as a QR-code image (BMP).
// Each keeps the file handler's access check (an "api" session, a valid
// Authorization header, or a preflight OPTIONS).
#pragma once

#include "api/CFilesApi.h"

#include <QTemporaryDir>

#include <memory>

class CBackupApi : public CFilesApi
{
    Q_OBJECT

public:
    // The largest backup file a PUT may bring.
    static constexpr qint64 c_MaxBackupSize = 64 * 1024 * 1024;
    // A larger body announced up to this size is read and dropped before
    // the refusal, so that a client that sends its body whole before it
    // reads gets the answer; beyond it the refusal goes out unread.
    static constexpr qint64 c_MaxDrainedBackupSize = 2 * c_MaxBackupSize;

    CBackupApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api);
    // A backup whose download did not complete goes with the answer.
    ~CBackupApi() override;

    void handleRequest() override;

private:
    // A backup holds every Space key: only a session opened by a password
    // login may fetch or replace it, never a Basic authorization alone.
    bool hasPasswordSession();
    Cont<Unit> importBackup();
    // The answer to a body announced beyond c_MaxBackupSize.
    void refuseLargeBackup(quint64 announced);
    Cont<Unit> downloadBackup();
    void removeBackup();

    // The backup file made for this download while it is on disk.
    CPath m_BackupPath;
};

class CCSVExportApi : public CFilesApi
{
    Q_OBJECT

public:
    CCSVExportApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api);

    void handleRequest() override;

    // The Space ID of a request path "/csvexport/<ID>..."; 0 when the
    // segment is no decimal number.
    static quint32 spaceIdOfPath(const QString& decodedPath);

private:
    Cont<Unit> exportCsv(quint32 spaceID);

    // The folder of the exported file, removed with its content when the
    // answer goes, however the download ended.
    std::unique_ptr<QTemporaryDir> m_Folder;
};

class CQRCodeApi : public CFilesApi
{
    Q_OBJECT

public:
    CQRCodeApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api);

    void handleRequest() override;
};
