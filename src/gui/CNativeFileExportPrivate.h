// The state of CNativeFileExport and what depends on the desktop platform
// (this one is the Linux desktop's: no export target of its own, mail
// through a mailto: URL, no printing, no office integration).
#pragma once

#include "gui/CNativeFileExport.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QUrl>

class CReadConfirmationDialog;

class CNativeFileExportPrivate
{
public:
    explicit CNativeFileExportPrivate(CNativeFileExport* q) : q_ptr(q) {}
    virtual ~CNativeFileExportPrivate() = default;
    CNativeFileExportPrivate(const CNativeFileExportPrivate&) = delete;
    CNativeFileExportPrivate& operator=(const CNativeFileExportPrivate&) = delete;

    // ---- The platform layer ----

    CNativeFileExport::ExportTargets supportedExportTargets(const QString& fileName, qint64 size) const;
    bool canPrintData(const QByteArray& data) const;
    bool smartOfficeSupported(const QString& fileName, uint fileID) const;
    bool deleteFileAfterImport(const QUrl& url) const;
    // An office program saved the file handed to it.
    void fileSaved(const QString& fileName, uint fileID, const QUrl& url);

    // ---- Entries of a target ----

    bool createExternalExportCopies(CNativeFileExport::ExportTarget target);
    QList<CFileExportInfo*> exportInfos(CNativeFileExport::ExportTarget target) const;
    QStringList exportPaths(CNativeFileExport::ExportTarget target) const;
    // Removes the entry from the map and deletes it through the event loop.
    void dropEntry(quint32 versionID);

    CNativeFileExport* const q_ptr;
    QRectF m_Origin;
    QList<QUrl> m_ImportUrls;
    QHash<quint32, CFileExportInfo*> m_Exports;
    QHash<int, QSet<quint32>> m_TargetVersions;
    quint32 m_ImportBackVersionID = 0;
    CNativeFileExport::ExportTarget m_ExportTarget = CNativeFileExport::NoTarget;
    bool m_AllExportsAvailable = false;
    QList<QUrl> m_SaveAsUrls;

    // ---- Read confirmations ----
    // The versions exported for reading wait in this dialog, made with the
    // export and living as long; it asks "Confirm read" about them, or
    // confirms them without asking.
    QPointer<CReadConfirmationDialog> m_ReadConfirmationDialog;
};
