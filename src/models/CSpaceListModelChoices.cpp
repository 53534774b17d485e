// Settings of one Space chosen in a dialog: scan type and interval, trash
// expiry, versions kept on the server, web access and default join mode.
// The answer is stored on FETCH and patched into the row when the Space
// took it.
#include "models/CSpaceListModel.h"

#include "core/CKLPv3SpaceMeta.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "gui/CFeatureUpgradeConfirmation.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CStringHelper.h"
#include "models/CModelDataFetcherController.h"

#include <QMetaEnum>
#include <QPointer>

#include <algorithm>
#include <array>
#include <functional>

namespace {

using ChoiceRowPatch = QList<QPair<int, QVariant>>;
// A FETCH step of a choice: true when the Space took the value.
using ChoiceStep = std::function<bool(CSpace& space)>;

const qint64 kChoiceMinuteMs = 60000;
const qint64 kChoiceDayMs = 86400000;

// Posts the step for the Space to FETCH and, when it succeeded, the patch of
// the Space's row back to the GUI thread. nullAssert names the check a
// missing Space fails.
void postSpaceChoiceStep(CSpaceListModel* model, unsigned spaceID, const char* nullAssert, const ChoiceStep& step,
                         const ChoiceRowPatch& patch)
{
    const QPointer<QObject> guard(model);
    CModelDataFetcherController::execAsync(guard, [guard, spaceID, nullAssert, step, patch]() {
        const QSharedPointer<CSpace> space =
            CSpaceManager::exists()
                ? CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__)
                : QSharedPointer<CSpace>();
        if (space.isNull()) {
            klPrintAssert(nullAssert, __FILE__, __LINE__);
            return;
        }
        if (!step(*space))
            return;
        CModelDataFetcherController::execCallback(guard, [guard, spaceID, patch]() {
            auto* list = qobject_cast<CSpaceListModel*>(guard.data());
            if (!list)
                return;
            const QModelIndex row = list->getModelIndexByIDRole(QVariant(spaceID));
            if (!row.isValid())
                return;
            for (const auto& value : patch)
                list->setData(row, value.second, value.first);
        });
    });
}

// The row of an answer, after the tests every answer passes; false ends it.
bool choiceAnswerRow(const CChoiceResponse& response, CModelData& item)
{
    if (!KL_CHOICE_KEY(response, CModelData, item))
        return false;
    if (!CAbstractListModel::checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Runs apply once the user or a stored answer accepted the feature's new
// behaviour for the Space.
void confirmSpaceFeatureUpgrade(CDontShowAgainAlerts::AlertType type, unsigned spaceID,
                                const std::function<void()>& apply)
{
    auto* confirmation = new CFeatureUpgradeConfirmation();
    confirmation->setAutoDelete(true);
    confirmation->setAcceptContinuation(apply);
    confirmation->confirmUpgrade(type, spaceID);
}

const char* defaultJoinModeName(int mode)
{
    switch (mode) {
    case CSpace::JM_OfflineAvailable:
        return "JM_OfflineAvailable";
    case CSpace::JM_NonOfflineAvailable:
        return "JM_NonOfflineAvailable";
    case CSpace::JM_Virtual:
        return "JM_Virtual";
    default:
        return "JM_Default";
    }
}

}  // namespace

// ---- Showing the choices -------------------------------------------------------------------

void CSpaceListModel::chooseScanType(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    CChoiceRequest request = cancellableChoice(tr("Scanning and Monitoring"), QVariant::fromValue(item),
                                               this, SLOT(onScanTypeChoiceDone(CChoiceResponse)));
    request.addButton(tr("Automatic"), CNativeButtonDialog::NonDestructiveRole, ChoiceAutomaticScan);
    request.addButton(tr("Periodic"), CNativeButtonDialog::NonDestructiveRole, ChoicePeriodicScan);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CSpaceListModel::chooseScanInterval(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    CChoiceRequest request;
    request.setTitle(tr("Scan Interval"));
    request.setKey(QVariant::fromValue(item));
    request.setReceiver(this);
    request.setMember(SLOT(onScanIntervalChoiceDone(CChoiceResponse)));
    request.addButton(CNativeButtonDialog::Cancel, -1);
    for (const int minutes : {10, 30, 60, 360, 720, 1440})
        request.addButton(CStringHelper::msecToTextRepresentation(minutes * kChoiceMinuteMs, 0, 'f', 0, QLatin1Char(' ')),
                          CNativeButtonDialog::NonDestructiveRole, minutes);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CSpaceListModel::chooseTrashExpiry(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    CChoiceRequest request;
    request.setTitle(tr("Delete Files in Trash After"));
    request.setKey(QVariant::fromValue(item));
    request.setReceiver(this);
    request.setMember(SLOT(onTrashExpiryChoiceDone(CChoiceResponse)));
    request.addButton(CNativeButtonDialog::Cancel, -1);
    request.addButton(tr("Never"), CNativeButtonDialog::NonDestructiveRole, 0);
    for (const int days : {180, 90, 30, 14, 7, 3, 1})
        request.addButton(CStringHelper::msecToTextRepresentation(days * kChoiceDayMs, 0, 'f', 0, QLatin1Char(' ')),
                          CNativeButtonDialog::NonDestructiveRole, days);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CSpaceListModel::chooseServerVersionCount(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    QList<int> counts{10, 5, 3, 1};
    CSettings* settings = CSettings::instance();
    const long long configured =
        settings ? std::max(0LL, settings->getSettingAsInt(CSetting::DefaultServerVersionCount)) : 0LL;
    // Only a count a dialog button can carry is offered.
    if (configured > 0 && configured <= 0x7FFFFFFF && !counts.contains(int(configured))) {
        counts.append(int(configured));
        std::sort(counts.begin(), counts.end(), std::greater<int>());
    }
    CChoiceRequest request;
    request.setTitle(tr("Max Versions Stored on Server"));
    request.setKey(QVariant::fromValue(item));
    request.setReceiver(this);
    request.setMember(SLOT(onServerVersionCountChoiceDone(CChoiceResponse)));
    request.addButton(CNativeButtonDialog::Cancel, -1);
    request.addButton(tr("Unlimited"), CNativeButtonDialog::NonDestructiveRole, 0);
    for (const int count : counts)
        request.addButton(QString::number(count), CNativeButtonDialog::NonDestructiveRole, count);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CSpaceListModel::chooseWebAccess(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    CChoiceRequest request = cancellableChoice(tr("Web Access"), QVariant::fromValue(item),
                                               this, SLOT(onWebAccessChoiceDone(CChoiceResponse)));
    request.addButton(tr("Enabled"), CNativeButtonDialog::NonDestructiveRole, ChoiceWebAccessEnabled);
    request.addButton(tr("Disabled"), CNativeButtonDialog::NonDestructiveRole, ChoiceWebAccessDisabled);
    request.addButton(tr("Provider Default"), CNativeButtonDialog::NonDestructiveRole, ChoiceWebAccessProviderDefault);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CSpaceListModel::chooseDefaultJoinMode(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    CChoiceRequest request = cancellableChoice(tr("Default Join Mode", "SPACEFOLDER"), QVariant::fromValue(item),
                                               this, SLOT(onDefaultJoinModeChoiceDone(CChoiceResponse)));
    request.addButton(tr("Available offline"), CNativeButtonDialog::NonDestructiveRole, ChoiceJoinModeOfflineAvailable);
    request.addButton(tr("Not available offline"), CNativeButtonDialog::NonDestructiveRole,
                      ChoiceJoinModeNonOfflineAvailable);
    request.addButton(tr("Virtual"), CNativeButtonDialog::NonDestructiveRole, ChoiceJoinModeVirtual);
    request.addButton(tr("Platform Default"), CNativeButtonDialog::NonDestructiveRole, ChoiceJoinModeDefault);
    CNativeChoiceManager::instance()->showChoice(request);
}

// ---- Taking the answers --------------------------------------------------------------------

void CSpaceListModel::onScanTypeChoiceDone(const CChoiceResponse& response)
{
    if (response.isCancel())
        return;
    const int button = response.buttonID();
    if (button != ChoiceAutomaticScan && button != ChoicePeriodicScan) {
        klPrintAssert("(response.buttonID() == ChoiceAutomaticScan) || (response.buttonID() == ChoicePeriodicScan)",
                      __FILE__, __LINE__);
        return;
    }
    CModelData item;
    if (!choiceAnswerRow(response, item))
        return;
    const bool periodic = button == ChoicePeriodicScan;
    // Periodic scanning starts at one hour, whatever was set before.
    const quint64 interval = periodic ? 3600000u : 0u;
    const CSpace::ScanMode mode = periodic ? CSpace::SM_Periodic : CSpace::SM_Automatic;
    const ChoiceRowPatch patch{{ScanMode, int(mode)},
                               {ScanInterval, periodic ? QVariant(quint64(interval)) : QVariant(0)}};
    // Shown only when the Space took both, so that a refused change does not
    // look applied.
    postSpaceChoiceStep(
        this, item.value(ID).toUInt(), "!space.isNull()",
        [mode, interval](CSpace& space) {
            const bool modeStored = space.setScanMode(mode);
            const bool intervalStored = space.setScanInterval(interval);
            return modeStored && intervalStored;
        },
        patch);
}

void CSpaceListModel::onScanIntervalChoiceDone(const CChoiceResponse& response)
{
    const int minutes = response.buttonID();
    if (minutes < 0)
        return;
    CModelData item;
    if (!choiceAnswerRow(response, item))
        return;
    const unsigned spaceID = item.value(ID).toUInt();
    const quint64 ms = quint64(minutes) * quint64(kChoiceMinuteMs);
    postSpaceChoiceStep(
        this, spaceID, "!space.isNull()",
        [spaceID, ms](CSpace& space) {
            if (space.setScanInterval(ms))
                return true;
            KL_CRITICAL << "space->setScanInterval() failed" << spaceID << ms;
            return false;
        },
        {{ScanInterval, QVariant(ms)}});
}

void CSpaceListModel::onTrashExpiryChoiceDone(const CChoiceResponse& response)
{
    const int chosen = response.buttonID();
    if (chosen < 0)
        return;
    CModelData item;
    if (!choiceAnswerRow(response, item))
        return;
    const unsigned spaceID = item.value(ID).toUInt();
    const quint32 days = quint32(chosen);
    const QPointer<CSpaceListModel> guard(this);
    const auto apply = [guard, spaceID, days]() {
        if (!guard)
            return;
        postSpaceChoiceStep(
            guard.data(), spaceID, "!space.isNull()",
            [spaceID, days](CSpace& space) {
                bool global = false;
                const quint32 current = space.getTrashExpiry(&global);
                bool ok = false;
                if (days != 0 || current == 0 || global) {
                    const std::array<int, 3> v = space.getServerVersion();
                    const bool before375 = v[0] < 3 || (v[0] == 3 && (v[1] < 7 || (v[1] == 7 && v[2] < 5)));
                    ok = before375 ? space.setTrashExpiry(days, true)
                                   : space.setSpaceSetting(CKLPv3SpaceSetting::automaticTrashCleanupEnabled(days),
                                                           true, COptional<quint64>());
                } else {
                    // A value held for this device only is switched off here.
                    ok = space.setTrashExpiry(0, true);
                }
                if (!ok)
                    KL_CRITICAL << "Failed to set automatic trash cleanup" << spaceID << days;
                return ok;
            },
            {{TrashExpiry, QVariant(quint64(days) * quint64(kChoiceDayMs))}});
    };
    const bool deviceOnlyOff = days == 0 && item.value(TrashExpiry).toULongLong() != 0;
    if (!item.value(IsServer375orLater).toBool() || item.value(TrashExpiryGlobal).toBool() || deviceOnlyOff) {
        apply();
        return;
    }
    confirmSpaceFeatureUpgrade(CDontShowAgainAlerts::AutomaticTrashCleanup, spaceID, apply);
}

void CSpaceListModel::onServerVersionCountChoiceDone(const CChoiceResponse& response)
{
    const int chosen = response.buttonID();
    if (chosen < 0)
        return;
    CModelData item;
    if (!choiceAnswerRow(response, item))
        return;
    const unsigned spaceID = item.value(ID).toUInt();
    const quint32 value = chosen == 0 ? 0xFFFFFFFFu : quint32(chosen);
    postSpaceChoiceStep(
        this, spaceID, "!space.isNull()",
        [spaceID, value](CSpace& space) {
            if (space.setServerVersionCount(value, true, nullptr))
                return true;
            KL_CRITICAL << "space->setServerVersionCount() failed" << spaceID << value;
            return false;
        },
        {{ServerVersionCount, chosen}});
}

void CSpaceListModel::onWebAccessChoiceDone(const CChoiceResponse& response)
{
    if (response.isCancel())
        return;
    const int button = response.buttonID();
    if (button != ChoiceWebAccessEnabled && button != ChoiceWebAccessDisabled &&
        button != ChoiceWebAccessProviderDefault) {
        klPrintAssert("(response.buttonID() == ChoiceWebAccessEnabled) || (response.buttonID() == "
                      "ChoiceWebAccessDisabled) || (response.buttonID() == ChoiceWebAccessProviderDefault)",
                      __FILE__, __LINE__);
        return;
    }
    CModelData item;
    if (!choiceAnswerRow(response, item))
        return;
    const unsigned spaceID = item.value(ID).toUInt();
    const CSpace::WebAccess value = button == ChoiceWebAccessEnabled    ? CSpace::WA_Enabled
                                    : button == ChoiceWebAccessDisabled ? CSpace::WA_Disabled
                                                                        : CSpace::WA_Default;
    postSpaceChoiceStep(
        this, spaceID, "(!space.isNull())",
        [spaceID, value](CSpace& space) {
            if (space.setSpaceSetting(CKLPv3SpaceSetting::webAccessEnabled(unsigned(value)), true,
                                      COptional<quint64>()))
                return true;
            KL_CRITICAL << "Failed to set WebAccess in DB" << spaceID
                        << QMetaEnum::fromType<CSpace::WebAccess>().valueToKey(value);
            return false;
        },
        {{WebAccess, int(value)}});
}

void CSpaceListModel::onDefaultJoinModeChoiceDone(const CChoiceResponse& response)
{
    if (response.isCancel())
        return;
    const int button = response.buttonID();
    if (button != ChoiceJoinModeOfflineAvailable && button != ChoiceJoinModeNonOfflineAvailable &&
        button != ChoiceJoinModeVirtual && button != ChoiceJoinModeDefault) {
        klPrintAssert("(response.buttonID() == ChoiceJoinModeOfflineAvailable) || (response.buttonID() == "
                      "ChoiceJoinModeNonOfflineAvailable) || (response.buttonID() == ChoiceJoinModeVirtual) || "
                      "(response.buttonID() == ChoiceJoinModeDefault)",
                      __FILE__, __LINE__);
        return;
    }
    CModelData item;
    if (!choiceAnswerRow(response, item))
        return;
    const unsigned spaceID = item.value(ID).toUInt();
    const int offset = button - ChoiceJoinModeOfflineAvailable;
    const int mode = offset >= 0 && offset <= 2 ? offset + 1 : int(CSpace::JM_Default);
    const QPointer<CSpaceListModel> guard(this);
    confirmSpaceFeatureUpgrade(CDontShowAgainAlerts::DefaultJoinMode, spaceID, [guard, spaceID, mode]() {
        if (!guard)
            return;
        postSpaceChoiceStep(
            guard.data(), spaceID, "(!space.isNull())",
            [spaceID, mode](CSpace& space) {
                if (space.setSpaceSetting(CKLPv3SpaceSetting::defaultJoinMode(unsigned(mode)), true,
                                          COptional<quint64>()))
                    return true;
                KL_CRITICAL << "Failed to set DefaultJoinMode in DB" << spaceID << defaultJoinModeName(mode);
                return false;
            },
            {{DefaultJoinMode, mode}});
    });
}
