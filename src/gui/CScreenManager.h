// What the models ask of the screens. Until the screens are built the calls
// go to an installable service whose default does nothing.
#pragma once

#include "misc/CInstalledService.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtGlobal>

#include <memory>

typedef quint32 KLSpaceID;

class AScreenCalls
{
public:
    virtual ~AScreenCalls() = default;
    virtual void showAutoFileDownloadWarning(KLSpaceID spaceID) = 0;
};

class CNoScreenCalls : public AScreenCalls
{
public:
    void showAutoFileDownloadWarning(KLSpaceID) override {}
};

using CScreenCallsService = CInstalledService<AScreenCalls, CNoScreenCalls>;

// The window's screens listen to its signals; the one object lives in the
// application object's thread, wherever it is first asked for.
class CScreenManager : public QObject
{
    Q_OBJECT

public:
    static CScreenManager* instance();

    static void showAutoFileDownloadWarning(KLSpaceID spaceID)
    {
        CScreenCallsService::current()->showAutoFileDownloadWarning(spaceID);
    }

signals:
    // Switch to the active or inactive Spaces screen, or the trash view, and
    // show the file's information at the path components (maps with the
    // keys SpaceID, FileID, Path and Name, from the root folder down).
    void showFileVersion(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID, quint32 versionID,
                         QVariantList pathComponents);

private:
    explicit CScreenManager(QObject* parent);
};

// The folder picker. The default opens the widget dialog only under a
// widget application object; under any other a widget dialog would end the
// process, so it answers no folder, as a cancelled dialog does.
class AFolderPicker
{
public:
    virtual ~AFolderPicker() = default;
    // options: QFileDialog::Options as int.
    virtual QString getExistingDirectory(const QString& caption, const QString& startFolder, int options) = 0;
};

class CWidgetFolderPicker : public AFolderPicker
{
public:
    QString getExistingDirectory(const QString& caption, const QString& startFolder, int options) override;
};

using CFolderPickerService = CInstalledService<AFolderPicker, CWidgetFolderPicker>;
