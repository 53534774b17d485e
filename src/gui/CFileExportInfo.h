// One version handed out by the file export: where a readable file of it
// lies (the Space-folder file, its offline copy or a copy of the export's
// own in the extern folder), whether that file is there, which export
// targets the version is part of, and a file handed back for import.
//
// Entries are made, owned and deleted by CNativeFileExport, in its thread;
// QML reads them as "FileExportInfo" but never owns them.
#pragma once

#include "gui/CNativeFileExport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class CFileExportInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)

public:
    CFileExportInfo(quint32 spaceID, quint32 fileID, quint32 versionID, QObject* parent);
    // The entry's own copy folder goes when its last copy asked for that;
    // a file the entry points at goes only when it is the entry's own.
    ~CFileExportInfo() override;

    quint32 spaceID() const { return m_SpaceID; }
    quint32 fileID() const { return m_FileID; }
    quint32 versionID() const { return m_VersionID; }
    QUrl url() const { return m_Url; }
    QUrl importUrl() const { return m_ImportUrl; }
    bool available() const { return m_Available; }
    CNativeFileExport::ExportTargets exportTargets() const { return m_ExportTargets; }

    // The whole file, read as the program reads its own files (plain also
    // where the data folder is encrypted); empty when not available.
    Q_INVOKABLE QByteArray getData() const;
    // The file name of the URL, fully decoded.
    Q_INVOKABLE QString name() const;
    Q_INVOKABLE QString mimeType() const;
    // Copies the file into the extern folder under the version ID, named
    // fileName (the current name when empty), and points the entry at the
    // copy. A name must be one plain name: the copy stays in its folder.
    Q_INVOKABLE bool createExternalExportCopy(const QString& fileName = QString(), bool autoDelete = false);

    // ---- Used by the export object only ----

    // An empty or local-file URL; autoDelete makes the file the entry's own.
    void setUrl(const QUrl& url, bool autoDelete);
    // Drops the URL when its file is gone, or removes the file when forced
    // or the entry's own; false when there was no URL or the file stays.
    bool deleteUrl(bool force);
    void setImportUrl(const QUrl& url);
    void setAvailable(bool available);
    void setExportTarget(CNativeFileExport::ExportTarget target, bool on);
    // Removes the entry's extern folder with its content (dropping the URL
    // first when it points there); false when the folder stayed.
    bool deleteExternalExportCopies();

signals:
    void availableChanged(bool on);
    void urlChanged(QUrl url);

private:
    quint32 m_SpaceID = 0;
    quint32 m_FileID = 0;
    quint32 m_VersionID = 0;
    QUrl m_Url;
    QUrl m_ImportUrl;
    bool m_Available = false;
    bool m_AutoDelete = false;
    bool m_CopyAutoDelete = false;
    CNativeFileExport::ExportTargets m_ExportTargets;
};
