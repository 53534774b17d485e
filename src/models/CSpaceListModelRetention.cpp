// Server snapshots, read confirmation and data retention of one Space. The
// rollback and the snapshot deletion destroy data on the server, so each
// shows a warning first and then a question, and a rollback under data
// retention also asks the account password. The three settings changes are
// one step on FETCH whose answer goes to a QML callback.
#include "models/CSpaceListModel.h"

#include "core/CKLPv3SpaceMeta.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "models/CModelDataFetcherController.h"
#include "models/CPitSnapshotListModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QThread>

namespace {

using PitRoles = CPitSnapshotListModel;

QSharedPointer<CSpace> retentionSpace(const QVariant& spaceID)
{
    const QSharedPointer<CSpace> space =
        CSpaceManager::exists()
            ? CSpaceManager::instance()->debug_getSpace(spaceID.toUInt(), CSpace::LK_None, __FILE__, __LINE__)
            : QSharedPointer<CSpace>();
    if (space.isNull())
        klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
    return space;
}

// The point in time as the snapshot list shows it.
QString pitSnapshotDateText(const CModelData& snapshotItem)
{
    const QString subTitle = snapshotItem.value(PitRoles::SubTitle).toString();
    return subTitle.isEmpty() ? snapshotItem.value(PitRoles::Title).toString() : subTitle;
}

void pitRefreshModel(const QPointer<QObject>& guard)
{
    CModelDataFetcherController::execCallback(guard, [guard]() {
        if (auto* list = qobject_cast<CSpaceListModel*>(guard.data()))
            list->refreshThrottled();
    });
}

// The warning goes first; only its Continue brings the prepared question.
void pitShowWarningThenChoice(CSpaceListModel* model, const QString& text, const CChoiceRequest& choice)
{
    CAlertRequest request;
    request.setTitle(CSpaceListModel::tr("Warning"));
    request.setText(text);
    request.setButtons(CNativeButtonDialog::Continue | CNativeButtonDialog::Cancel);
    request.setKey(QVariant::fromValue(choice));
    const QPointer<CSpaceListModel> guard(model);
    request.setContinuation([guard](const CAlertResponse& r) {
        if (r.button() != CNativeButtonDialog::Continue || !guard)
            return;
        if (r.key().isNull() || !r.key().isValid() || !r.key().canConvert<CChoiceRequest>()) {
            klPrintAssert("!r.key().isNull() && r.key().isValid() && r.key().canConvert<CChoiceRequest>()", __FILE__,
                          __LINE__);
            return;
        }
        CNativeChoiceManager::instance()->showChoice(r.key().value<CChoiceRequest>());
    });
    CNativeAlertManager::instance()->showAlert(request);
}

void pitPostRollback(CSpaceListModel* model, const CModelData& item)
{
    const QPointer<QObject> guard(model);
    const QVariant spaceID = item.value(CSpaceListModel::ID);
    CModelDataFetcherController::execAsync(guard, [guard, spaceID]() {
        const QSharedPointer<CSpace> space = retentionSpace(spaceID);
        // The Space checks rights, phase and delete guard itself and only
        // marks the rollback; its phase task does the work.
        if (!space.isNull() && space->startCurrentPointInTimeRecovery())
            pitRefreshModel(guard);
    });
}

// ---- Settings changes --------------------------------------------------------

// The QML callback travels through FETCH but is only ever touched, and
// freed, on the GUI thread.
using RetentionCallback = QSharedPointer<QJSValue>;

RetentionCallback retentionHoldCallback(const QJSValue& callback)
{
    return RetentionCallback(new QJSValue(callback), [](QJSValue* value) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            delete value;
            return;
        }
        QMetaObject::invokeMethod(app, [value]() { delete value; }, Qt::QueuedConnection);
    });
}

// What a settings change found on FETCH: absent when it ended early (the
// callback is then not called), else whether the Space took the change.
using RetentionOutcome = COptional<bool>;

// Runs work on FETCH; its answer refreshes the list when true and then
// goes to the callback.
void retentionPostSettingsWork(CSpaceListModel* model, const QJSValue& callback,
                               const std::function<RetentionOutcome()>& work)
{
    const QPointer<QObject> guard(model);
    const RetentionCallback held = retentionHoldCallback(callback);
    CModelDataFetcherController::execAsync(guard, [guard, held, work]() {
        const RetentionOutcome outcome = work();
        if (!outcome)
            return;
        const bool ok = outcome.value();
        CModelDataFetcherController::execCallback(guard, [guard, held, ok]() {
            auto* list = qobject_cast<CSpaceListModel*>(guard.data());
            if (!list)
                return;
            if (ok)
                list->refreshThrottled();
            QJSValue function = *held;
            if (function.isCallable())
                function.call({QJSValue(ok)});
        });
    });
}

// A signed 64-bit number from a valid value; false when it does not convert.
bool retentionToInt64(const QVariant& value, COptional<qint64>& result)
{
    if (!value.isValid())
        return true;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok)
        return false;
    result.reset(number);
    return true;
}

RetentionOutcome retentionApplyPitSettings(const QVariant& spaceID, const QVariant& enabledValue,
                                           const QVariant& frequencyValue, const QVariant& maxAgeValue)
{
    COptional<bool> enabled;
    if (enabledValue.isValid())
        enabled.reset(enabledValue.toBool());
    COptional<qint64> frequency;
    COptional<qint64> maxAge;
    if (!retentionToInt64(frequencyValue, frequency) || !retentionToInt64(maxAgeValue, maxAge)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return RetentionOutcome();
    }
    const QSharedPointer<CSpace> space = retentionSpace(spaceID);
    if (space.isNull())
        return RetentionOutcome();
    // Only what differs from the current settings goes to the server.
    return space->setPointInTimeRecoverySnapshotSettings(enabled, frequency, maxAge);
}

RetentionOutcome retentionApplyReadConfirmation(const QVariant& spaceID, const QVariant& enabledValue,
                                                const QVariant& maxAgeValue, const QVariant& modeValue)
{
    const QSharedPointer<CSpace> space = retentionSpace(spaceID);
    if (space.isNull())
        return RetentionOutcome();
    const bool enabled = enabledValue.isValid() ? enabledValue.toBool() : space->isReadConfirmationEnabled();
    qint64 maxAge = 0;
    if (maxAgeValue.isValid()) {
        bool ok = false;
        maxAge = maxAgeValue.toLongLong(&ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return RetentionOutcome();
        }
    } else {
        maxAge = space->getReadConfirmationMaxAge();
        if (maxAge == 0)
            maxAge = space->getZODa3ReadConfirmationMaxAge();
    }
    unsigned int mode = 0;
    if (modeValue.isValid()) {
        bool ok = false;
        mode = modeValue.toUInt(&ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return RetentionOutcome();
        }
    } else {
        mode = static_cast<unsigned int>(space->getReadConfirmationMode());
    }
    const CKLPv3SpaceSetting setting =
        CKLPv3SpaceSetting::readConfirmationEnabled(enabled, maxAge, mode, QDateTime::currentDateTimeUtc());
    return space->setSpaceSetting(setting, true, COptional<quint64>());
}

RetentionOutcome retentionApplyDataRetention(const QVariant& spaceID, const QVariant& periodValue,
                                             const QVariant& autoTrashValue)
{
    const QSharedPointer<CSpace> space = retentionSpace(spaceID);
    if (space.isNull())
        return RetentionOutcome();
    const bool oldAutoTrash = space->isDataRetentionAutoTrashEnabled();
    const quint32 oldPeriod = space->getDataRetentionPeriod();
    const bool autoTrash = autoTrashValue.isValid() ? autoTrashValue.toBool() : oldAutoTrash;
    bool ok = true;
    const quint32 period = periodValue.isValid() ? periodValue.toUInt(&ok) : oldPeriod;
    // Retention may only grow: a shorter period would free data the members
    // were promised to keep.
    if (!(ok && ((period > oldPeriod) || (autoTrash != oldAutoTrash)))) {
        klPrintAssert("ok && ((period > oldPeriod) || (autoTrash != oldAutoTrash))", __FILE__, __LINE__);
        return RetentionOutcome();
    }
    const CKLPv3SpaceSetting setting = CKLPv3SpaceSetting::dataRetentionEnabled(
        CSpace::DR_Legal, period, autoTrash, space->isDataRetentionDeleteGuardEnabled());
    return space->setSpaceSetting(setting, true, COptional<quint64>());
}

} // namespace

// ---- Rolling back to the snapshot in preview --------------------------------

void CSpaceListModel::startCurrentPointInTimeRecovery(CModelData item, CModelData snapshotItem)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (!checkItem(snapshotItem)) {
        klPrintAssert("checkItem(snapshotItem)", __FILE__, __LINE__);
        return;
    }
    if (item.value(CurrentPitSnapshotID) != snapshotItem.value(PitRoles::PitSnapshotID)) {
        klPrintAssert("item[CurrentPitSnapshotID] == snapshotItem[CPitSnapshotListModel::PitSnapshotID]", __FILE__,
                      __LINE__);
        return;
    }
    if (PitRoles::PreviewPhases(snapshotItem.value(PitRoles::PreviewPhase).toUInt()) != PitRoles::PreviewFinished) {
        klPrintAssert("CPitSnapshotListModel::PreviewPhases(snapshotItem[CPitSnapshotListModel::PreviewPhase]."
                      "toUInt()) == CPitSnapshotListModel::PreviewFinished",
                      __FILE__, __LINE__);
        return;
    }
    const QString name = item.value(Name).toString();
    const QString date = pitSnapshotDateText(snapshotItem);
    CChoiceRequest choice;
    choice.setTitle(tr("Really permanently roll Space %1 back to %2?", "SPACEFOLDER").arg(name, date));
    choice.addButton(CNativeButtonDialog::Cancel, 0);
    choice.addButton(tr("Rollback"), CNativeButtonDialog::DestructiveRole, ChoiceCommitPitSnapshot);
    choice.setKey(QVariant::fromValue(item));
    choice.setReceiver(this);
    choice.setMember(SLOT(onStartCurrentPointInTimeRecoveryChoiceDone(CChoiceResponse)));
    pitShowWarningThenChoice(this,
                             tr("This action will permanently roll the Space %1 back to %2 on the server.\n"
                                "Changes made after this date will be immediately deleted on the server.",
                                "SPACEFOLDER")
                                 .arg(name, date),
                             choice);
}

void CSpaceListModel::onStartCurrentPointInTimeRecoveryChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceCommitPitSnapshot) {
        klPrintAssert("(response.buttonID() == ChoiceCommitPitSnapshot)", __FILE__, __LINE__);
        return;
    }
    if (response.key().isNull() || !response.key().isValid() || !response.key().canConvert<CModelData>()) {
        klPrintAssert("!response.key().isNull() && response.key().isValid() && "
                      "response.key().canConvert<CModelData>()",
                      __FILE__, __LINE__);
        return;
    }
    const CModelData item = response.key().value<CModelData>();
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (item.value(DataRetentionEnabled).toBool()) {
        onRequirePasswordForStartCurrentPointInTimeRecovery(item);
        return;
    }
    pitPostRollback(this, item);
}

void CSpaceListModel::onRequirePasswordForStartCurrentPointInTimeRecovery(CModelData item)
{
    const QPointer<CSpaceListModel> guard(this);
    askAccountPasswordForSpace(this, item, "onRequirePasswordForStartCurrentPointInTimeRecovery",
                               [guard](const CModelData& row) {
                                   if (guard)
                                       pitPostRollback(guard.data(), row);
                               });
}

// ---- Deleting server snapshots up to one -------------------------------------

void CSpaceListModel::deletePointInTimeSnapshot(CModelData item, CModelData snapshotItem)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (!checkItem(snapshotItem)) {
        klPrintAssert("checkItem(snapshotItem)", __FILE__, __LINE__);
        return;
    }
    if (item.value(ID) != snapshotItem.value(PitRoles::SpaceID)) {
        klPrintAssert("item[ID] == snapshotItem[CPitSnapshotListModel::SpaceID]", __FILE__, __LINE__);
        return;
    }
    if (PitRoles::PreviewPhases(snapshotItem.value(PitRoles::PreviewPhase).toUInt()) != PitRoles::NotInPreview) {
        klPrintAssert("CPitSnapshotListModel::PreviewPhases(snapshotItem[CPitSnapshotListModel::PreviewPhase]."
                      "toUInt()) == CPitSnapshotListModel::NotInPreview",
                      __FILE__, __LINE__);
        return;
    }
    // The texts name the point in time first.
    const QString name = item.value(Name).toString();
    const QString date = pitSnapshotDateText(snapshotItem);
    CChoiceRequest choice;
    choice.setTitle(tr("Really permanently delete server snapshots up to %1 in Space %2?", "SPACEFOLDER").arg(date, name));
    choice.addButton(CNativeButtonDialog::Cancel, 0);
    choice.addButton(CNativeButtonDialog::Delete, ChoiceDeletePitSnapshot);
    choice.setKey(QVariant::fromValue(SpaceAndSnapshotData{item, snapshotItem}));
    choice.setReceiver(this);
    choice.setMember(SLOT(onDeletePointInTimeSnapshotChoiceDone(CChoiceResponse)));
    pitShowWarningThenChoice(
        this,
        tr("This action will permanently delete all previous server snapshots up to %1 in Space %2", "SPACEFOLDER")
            .arg(date, name),
        choice);
}

void CSpaceListModel::onDeletePointInTimeSnapshotChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceDeletePitSnapshot) {
        klPrintAssert("(response.buttonID() == ChoiceDeletePitSnapshot)", __FILE__, __LINE__);
        return;
    }
    if (response.key().isNull() || !response.key().isValid() || !response.key().canConvert<SpaceAndSnapshotData>()) {
        klPrintAssert("!response.key().isNull() && response.key().isValid() && "
                      "response.key().canConvert<SpaceAndSnapshotData>()",
                      __FILE__, __LINE__);
        return;
    }
    const SpaceAndSnapshotData data = response.key().value<SpaceAndSnapshotData>();
    if (!checkItem(data.space)) {
        klPrintAssert("checkItem(data.space)", __FILE__, __LINE__);
        return;
    }
    if (!checkItem(data.pitSnapshot)) {
        klPrintAssert("checkItem(data.pitSnapshot)", __FILE__, __LINE__);
        return;
    }
    // Older snapshots only: the Space's present state stays, so no password.
    const QPointer<QObject> guard(this);
    const QVariant spaceID = data.space.value(ID);
    const quint64 snapshotID = data.pitSnapshot.value(PitRoles::PitSnapshotID).toULongLong();
    CModelDataFetcherController::execAsync(guard, [guard, spaceID, snapshotID]() {
        const QSharedPointer<CSpace> space = retentionSpace(spaceID);
        if (!space.isNull() && space->deletePointInTimeSnapshot(snapshotID))
            pitRefreshModel(guard);
    });
}

// ---- Settings ------------------------------------------------------------------

void CSpaceListModel::modifyPitRecovery(CModelData item, QVariant pitRecoveryEnabled, QVariant pitRecoveryFrequency,
                                        QVariant pitRecoveryMaxAge, QJSValue callback)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (!(pitRecoveryEnabled.isValid() || pitRecoveryFrequency.isValid() || pitRecoveryMaxAge.isValid())) {
        klPrintAssert("pitRecoveryEnabled.isValid() || pitRecoveryFrequency.isValid() || pitRecoveryMaxAge.isValid()",
                      __FILE__, __LINE__);
        return;
    }
    const QVariant spaceID = item.value(ID);
    retentionPostSettingsWork(this, callback, [spaceID, pitRecoveryEnabled, pitRecoveryFrequency, pitRecoveryMaxAge]() {
        return retentionApplyPitSettings(spaceID, pitRecoveryEnabled, pitRecoveryFrequency, pitRecoveryMaxAge);
    });
}

void CSpaceListModel::modifyReadConfirmation(CModelData item, QVariant readConfirmationEnabled,
                                             QVariant readConfirmationMaxAge, QVariant readConfirmationMode,
                                             QJSValue callback)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (!(readConfirmationEnabled.isValid() || readConfirmationMaxAge.isValid() || readConfirmationMode.isValid())) {
        klPrintAssert("readConfirmationEnabled.isValid() || readConfirmationMaxAge.isValid() || "
                      "readConfirmationMode.isValid()",
                      __FILE__, __LINE__);
        return;
    }
    const QVariant spaceID = item.value(ID);
    retentionPostSettingsWork(
        this, callback, [spaceID, readConfirmationEnabled, readConfirmationMaxAge, readConfirmationMode]() {
            return retentionApplyReadConfirmation(spaceID, readConfirmationEnabled, readConfirmationMaxAge,
                                                  readConfirmationMode);
        });
}

void CSpaceListModel::modifyDataRetention(CModelData item, QVariant dataRetentionPeriod,
                                          QVariant dataRetentionAutoTrash, QJSValue callback)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (!(dataRetentionPeriod.isValid() || dataRetentionAutoTrash.isValid())) {
        klPrintAssert("dataRetentionPeriod.isValid() || dataRetentionAutoTrash.isValid()", __FILE__, __LINE__);
        return;
    }
    const QVariant spaceID = item.value(ID);
    retentionPostSettingsWork(this, callback, [spaceID, dataRetentionPeriod, dataRetentionAutoTrash]() {
        return retentionApplyDataRetention(spaceID, dataRetentionPeriod, dataRetentionAutoTrash);
    });
}
