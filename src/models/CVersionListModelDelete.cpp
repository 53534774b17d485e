// Deleting versions on the server for good, with the account password for
// each version of a Space under data retention, and confirming that
// versions were read. QML hands over model rows or its own objects (maps
// keyed by the role names); both come to the same events.
#include "models/CVersionListModel.h"

#include "gui/CNativeFileExport.h"
#include "kernel/CGlobal.h"
#include "models/CAccountPassword.h"
#include "models/CModelDataFetcherController.h"
#include "sync/CGenerateEvent.h"

#include <QMap>
#include <QPointer>

namespace {

const QString kVersionMapIDKey = QStringLiteral("version_versionID");
const QString kVersionMapRetentionKey = QStringLiteral("version_spaceDataRetentionEnabled");
const QString kVersionMapNumberKey = QStringLiteral("version_versionDisplayNumber");

// On FETCH: the delete events of the versions as one group; the generator
// refuses those the local user may not delete.
void deleteVersionsOnFetch(const QList<unsigned int>& versionIDs)
{
    CGenerateEvent generator;
    for (unsigned int id : versionIDs)
        generator.deleteVersion(id);
    generator.queueEvents();
}

} // namespace

// ---- Final deletion ----

void CVersionListModel::deleteFinally(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    deleteFinallyConfirmation(QVariant::fromValue(item), item.value(VersionDisplayNumber).toString());
}

void CVersionListModel::deleteFinally(CModelDataList selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    if (selection.size() == 1) {
        deleteFinally(selection.first());
        return;
    }
    deleteFinallyConfirmation(QVariant::fromValue(selection), selection.size());
}

void CVersionListModel::deleteFinally(QVariantMap item)
{
    if (item.isEmpty()) {
        klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const QString number = item.value(kVersionMapNumberKey).toString();
    if (!item.contains(kVersionMapNumberKey))
        item.insert(kVersionMapNumberKey, QString());
    deleteFinallyConfirmation(QVariant::fromValue(item), number);
}

void CVersionListModel::deleteFinally(QVariantList selection)
{
    if (selection.isEmpty() || !selection.first().canConvert<QVariantMap>()) {
        klPrintAssert("!selection.isEmpty() && selection.first().canConvert<QVariantMap>()", __FILE__, __LINE__);
        return;
    }
    if (selection.size() == 1) {
        deleteFinally(selection.first().toMap());
        return;
    }
    deleteFinallyConfirmation(QVariant::fromValue(selection), selection.size());
}

void CVersionListModel::deleteFinallyConfirmation(const QVariant& key, int count)
{
    CChoiceRequest request = cancellableChoice(tr("Would you really like to permanently delete %n version(s)?",
                                                  nullptr, count),
                                               key, this, SLOT(onDeleteFinallyConfirmationDone(CChoiceResponse)));
    request.addButton(tr("Delete on Server"), CNativeButtonDialog::DestructiveRole, ChoiceDeleteFinallyConfirmed);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CVersionListModel::deleteFinallyConfirmation(const QVariant& key, QString versionDisplayNumber)
{
    CChoiceRequest request =
        cancellableChoice(tr("Would you really like to permanently delete version: %1?").arg(versionDisplayNumber),
                          key, this, SLOT(onDeleteFinallyConfirmationDone(CChoiceResponse)));
    request.addButton(tr("Delete on Server"), CNativeButtonDialog::DestructiveRole, ChoiceDeleteFinallyConfirmed);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CVersionListModel::onDeleteFinallyConfirmationDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceDeleteFinallyConfirmed) {
        klPrintAssert("response.buttonID() == ChoiceDeleteFinallyConfirmed", __FILE__, __LINE__);
        return;
    }
    const QVariant key = response.key();
    if (key.isNull() || !key.isValid() ||
        !(key.canConvert<CModelData>() || key.canConvert<CModelDataList>() || key.canConvert<QVariantMap>() ||
          key.canConvert<QVariantList>())) {
        klPrintAssert("!response.key().isNull() && response.key().isValid() && (response.key().canConvert<CModelData>() "
                      "|| response.key().canConvert<CModelDataList>() || response.key().canConvert<QVariantMap>() || "
                      "response.key().canConvert<QVariantList>())",
                      __FILE__, __LINE__);
        return;
    }

    QList<unsigned int> now;
    // Version ID to display number: asked for in ascending version ID.
    QMap<unsigned int, QString> needPassword;

    CModelDataList rows;
    if (key.canConvert<CModelDataList>())
        rows = key.value<CModelDataList>();
    else if (key.canConvert<CModelData>())
        rows.append(key.value<CModelData>());
    for (const CModelData& row : qAsConst(rows)) {
        const unsigned int id = row.value(VersionID).toUInt();
        if (row.value(SpaceDataRetentionEnabled).toBool())
            needPassword.insert(id, row.value(VersionDisplayNumber).toString());
        else
            now.append(id);
    }

    // Rows convert to maps as well, keyed by role numbers: those lack the
    // named keys and are skipped here, so every row counts once.
    QVariantList maps;
    if (key.canConvert<QVariantList>())
        maps = key.toList();
    else if (key.canConvert<QVariantMap>())
        maps.append(key);
    for (const QVariant& element : qAsConst(maps)) {
        if (!element.canConvert<QVariantMap>()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            continue;
        }
        const QVariantMap map = element.toMap();
        if (!map.contains(kVersionMapIDKey) || !map.contains(kVersionMapRetentionKey) ||
            !map.contains(kVersionMapNumberKey)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            continue;
        }
        const unsigned int id = map.value(kVersionMapIDKey).toUInt();
        if (map.value(kVersionMapRetentionKey).toBool())
            needPassword.insert(id, map.value(kVersionMapNumberKey).toString());
        else
            now.append(id);
    }

    for (auto it = needPassword.cbegin(); it != needPassword.cend(); ++it)
        onRequirePasswordForDeleteFinally(it.key(), it.value());
    if (!now.isEmpty())
        CModelDataFetcherController::execAsync(this, [now]() { deleteVersionsOnFetch(now); });
}

void CVersionListModel::onRequirePasswordForDeleteFinally(uint versionID, QString versionDisplayNumber)
{
    if (versionID == 0 || versionDisplayNumber.isEmpty()) {
        klPrintAssert("versionID && !versionDisplayNumber.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const CModelData item{{VersionID, versionID}, {VersionDisplayNumber, versionDisplayNumber}};
    const QPointer<CVersionListModel> guard(this);
    // The typed text is hashed and compared in constant time there, and
    // neither it nor its hash is logged.
    askAccountPassword(this, tr("Account Password required for version: %1").arg(versionDisplayNumber),
                       tr("Enter Password:"), item, "askPasswordForDeleteFinallyAgain",
                       [guard, versionID](const CModelData&) {
                           if (!guard)
                               return;
                           CModelDataFetcherController::execAsync(
                               guard.data(), [versionID]() { deleteVersionsOnFetch({versionID}); });
                       });
}

void CVersionListModel::askPasswordForDeleteFinallyAgain(CModelData item)
{
    onRequirePasswordForDeleteFinally(item.value(VersionID).toUInt(), item.value(VersionDisplayNumber).toString());
}

// ---- Read confirmation ----

void CVersionListModel::confirmRead(CModelDataList selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    QList<unsigned int> versionIDs;
    for (const CModelData& row : qAsConst(selection)) {
        if (!row.value(HasBeenOpened).toBool())
            versionIDs.append(row.value(VersionID).toUInt());
    }
    confirmRead(versionIDs);
}

void CVersionListModel::confirmRead(QVariantList versionIDs)
{
    if (versionIDs.isEmpty()) {
        klPrintAssert("!versionIDs.isEmpty()", __FILE__, __LINE__);
        return;
    }
    confirmRead(CNativeFileExport::versionIDsOf(versionIDs, "val.canConvert<T>()"));
}

void CVersionListModel::confirmRead(const QList<unsigned int>& versionIDs)
{
    CNativeFileExport::confirmReadWithoutQuestion(versionIDs);
}
