#include "CTwoClientDriver.h"

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerPollerTask.h"
#include "app/CMobileGuiStartUp.h"
#include "core/CCreateNewSpace.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "core/CTaskManager.h"
#include "core/CTaskQueue.h"
#include "db/CDBQuery.h"
#include "kernel/CLog.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLoopbackResponder.h"
#include "support/CRegStandIn.h"
#include "support/CTestSettings.h"
#include "support/TestHelperProcess.h"
#include "transfer/CTransferUrl.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QSqlRecord>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <unistd.h>

namespace {

QJsonObject failure(const QString& text)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}};
}

QJsonObject success(QJsonObject answer = QJsonObject())
{
    answer.insert(QStringLiteral("ok"), true);
    return answer;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Serves the event loop of this thread for a while: what the engine posts to
// it (switchboard relays, queued signals) is delivered meanwhile.
void serveEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One statement's rows as JSON objects; binary columns in hexadecimal.
QJsonArray rows(const QString& statement, const QVariantList& values = QVariantList())
{
    QJsonArray result;
    bool ok = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &ok);
    if (!ok)
        return result;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.execute())
        return result;
    while (query.next()) {
        const QSqlRecord record = query.record();
        QJsonObject row;
        for (int c = 0; c < record.count(); ++c) {
            const QVariant value = query.value(c);
            if (value.type() == QVariant::ByteArray)
                row.insert(record.fieldName(c), QString::fromLatin1(value.toByteArray().toHex()));
            else
                row.insert(record.fieldName(c), QJsonValue::fromVariant(value));
        }
        result.append(row);
    }
    return result;
}

QVariant scalar(const QString& statement, const QVariantList& values = QVariantList())
{
    const QJsonArray found = rows(statement, values);
    if (found.isEmpty())
        return QVariant();
    const QJsonObject row = found.first().toObject();
    return row.isEmpty() ? QVariant() : row.begin().value().toVariant();
}

QList<quint32> spaceIDs()
{
    QList<quint32> ids;
    for (const QJsonValue& row : rows(QStringLiteral("SELECT ID FROM tbl_space ORDER BY ID")))
        ids.append(static_cast<quint32>(row.toObject().value(QStringLiteral("ID")).toDouble()));
    return ids;
}

// The Space tasks a pump waits for; the pollers come back on their own
// intervals and are no pending work.
const QList<int>& spaceTaskTypes()
{
    static const QList<int> types = {CTask::T_Archiver,      CTask::T_DelayedSynchronizer, CTask::T_Downloader,
                                     CTask::T_LogPoller,     CTask::T_MessageBuilder,      CTask::T_Scanner,
                                     CTask::T_Synchronizer,  CTask::T_TransferOut,         CTask::T_Snapshot,
                                     CTask::T_OfflineAvailableSpace, CTask::T_SpacePhase};
    return types;
}

QString folderListing(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        lines.append(QStringLiteral("%1 %2 %3")
                         .arg(info.filePath())
                         .arg(info.size())
                         .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QJsonObject CTwoClientDriver::readyAnswer() const
{
    CSettings* settings = CSettings::instance();
    return success({{QStringLiteral("event"), QStringLiteral("ready")},
                    {QStringLiteral("data"), settings->getDataPath().absolutePathAndName()},
                    {QStringLiteral("spaces"), settings->getSpacesPath().absolutePathAndName()},
                    {QStringLiteral("status"), static_cast<int>(CKernel::sRegServer()->getRegistrationStatus())}});
}

QJsonObject CTwoClientDriver::handle(const QJsonObject& command)
{
    const QString name = command.value(QStringLiteral("cmd")).toString();
    QJsonObject answer;
    if (name == QLatin1String("register"))
        answer = registerUser(command);
    else if (name == QLatin1String("login"))
        answer = login(command);
    else if (name == QLatin1String("status"))
        answer = status();
    else if (name == QLatin1String("addServer"))
        answer = addServer(command);
    else if (name == QLatin1String("createSpace"))
        answer = createSpace(command);
    else if (name == QLatin1String("invite"))
        answer = invite(command);
    else if (name == QLatin1String("poll"))
        answer = poll(command);
    else if (name == QLatin1String("invitations"))
        answer = invitations();
    else if (name == QLatin1String("accept"))
        answer = accept(command);
    else if (name == QLatin1String("pump"))
        answer = pump(command);
    else if (name == QLatin1String("members"))
        answer = members(command);
    else if (name == QLatin1String("spaceKey"))
        answer = spaceKey(command);
    else if (name == QLatin1String("dump"))
        answer = dump();
    else if (name == QLatin1String("quit")) {
        m_Quit = true;
        answer = success();
    } else
        answer = failure(QStringLiteral("unknown command: ") + name);
    answer.insert(QStringLiteral("cmd"), name);
    return answer;
}

QJsonObject CTwoClientDriver::status() const
{
    return success({{QStringLiteral("status"), static_cast<int>(CKernel::sRegServer()->getRegistrationStatus())}});
}

QJsonObject CTwoClientDriver::registerUser(const QJsonObject& command)
{
    QString url;
    CPhrase phrase;
    const CRegResult::Code code = CKernel::sRegServer()->registerUser(
        command.value(QStringLiteral("user")).toString(), command.value(QStringLiteral("password")).toString(),
        command.value(QStringLiteral("email")).toString(), QString(), url, phrase);
    QJsonObject answer = status();
    answer.insert(QStringLiteral("code"), static_cast<int>(code));
    answer.insert(QStringLiteral("phrase"), phrase.toString());
    if (code != CRegResult::eRegOK)
        return failure(QStringLiteral("register: %1 %2").arg(static_cast<int>(code)).arg(phrase.toString()));
    return answer;
}

QJsonObject CTwoClientDriver::login(const QJsonObject& command)
{
    CRegServer* client = CKernel::sRegServer();
    QString url;
    CPhrase phrase;
    CRegResult::Code code;
    // A registration waiting for its activation logs in by asking whether
    // it was activated.
    if (client->getRegistrationStatus() == CRegServer::S_NotActivated) {
        unsigned long long capability = 0;
        code = client->checkIfRegistrationActivated(phrase, capability, url);
    } else {
        code = client->login(command.value(QStringLiteral("user")).toString(),
                             command.value(QStringLiteral("password")).toString(), QString(), QString(), url, phrase,
                             nullptr);
    }
    if (code != CRegResult::eRegOK)
        return failure(QStringLiteral("login: %1 %2").arg(static_cast<int>(code)).arg(phrase.toString()));
    // The services the login brings up announce themselves through queued
    // calls.
    serveEvents(50);
    return status();
}

QJsonObject CTwoClientDriver::addServer(const QJsonObject& command)
{
    const QUrl url(command.value(QStringLiteral("url")).toString());
    if (!url.isValid())
        return failure(QStringLiteral("invalid URL"));
    quint32 serverID = 0;
    if (!CSpaceManager::instance()->createServer(serverID, command.value(QStringLiteral("name")).toString(),
                                                 CTransferUrl(url, CTransferUrl::eDAV),
                                                 static_cast<quint32>(command.value(QStringLiteral("pageSize")).toInt(1000))))
        return failure(QStringLiteral("createServer failed"));
    return success({{QStringLiteral("serverID"), static_cast<double>(serverID)}});
}

QJsonObject CTwoClientDriver::createSpace(const QJsonObject& command)
{
    CCreateNewSpace creator;
    quint32 spaceID = 0;
    bool networkError = false;
    const bool created = creator.createSpace(
        command.value(QStringLiteral("name")).toString(), CPath(),
        static_cast<quint32>(command.value(QStringLiteral("serverID")).toDouble()), false, false, 0,
        CSpace::WA_Default, CSpace::JM_None, 0, false, false, COptional<bool>(true), COptional<bool>(false), spaceID,
        &networkError);
    if (!created)
        return failure(QStringLiteral("createSpace: ") + creator.getErrorMsg());
    serveEvents(50);
    return success({{QStringLiteral("spaceID"), static_cast<double>(spaceID)}});
}

QJsonObject CTwoClientDriver::invite(const QJsonObject& command)
{
    const quint32 spaceID = static_cast<quint32>(command.value(QStringLiteral("spaceID")).toDouble());
    QSharedPointer<CInvitationMessage> message(new CInvitationMessage(spaceID, 0));
    message->m_UserName = command.value(QStringLiteral("user")).toString();
    message->m_UserEMail = command.value(QStringLiteral("email")).toString();
    message->m_RegServerName = CKernel::sRegServer()->getRegServerName();
    message->m_UserRights = static_cast<quint32>(command.value(QStringLiteral("rights")).toDouble());
    message->m_Message = command.value(QStringLiteral("text")).toString();
    message->m_SendEmail = true;
    message->m_OwnInvitation = false;
    message->m_IsNewSpace = false;
    message->m_RegisteredDevices = true;
    message->m_FutureDevices = false;
    message->m_HideLocalSpaceName = true;
    if (!CKernel::sRegServer()->addInvitationJob(message, true))
        return failure(QStringLiteral("addInvitationJob failed"));
    // The sender runs on a worker; the answer waits for its run.
    CTask* sender = CKernel::sRegServer()->registrationTask(CTask::T_InvitationSender);
    const qint64 deadline = nowMs() + 60000;
    while (nowMs() < deadline) {
        serveEvents(50);
        const QJsonArray queued = rows(QStringLiteral("SELECT ID FROM tbl_regservermessage"));
        if (queued.isEmpty() && sender && !sender->isPerforming())
            return success();
    }
    return failure(QStringLiteral("the invitation is still queued"));
}

QJsonObject CTwoClientDriver::poll(const QJsonObject&)
{
    CRegServer* client = CKernel::sRegServer();
    CRegServerPollerTask* poller = client->pollerTask();
    if (!poller->isSchedulable())
        return failure(QStringLiteral("the poller may not run"));
    CTaskQueue* timed = CTaskManager::queueOfType(CTaskQueue::TQ_Schedule);
    client->scheduleRegServerPollerAsap(true);
    // After its run the poller waits for its next turn in the timed queue;
    // one that does not come back there is done once it stays off every
    // queue and idle for a while.
    const qint64 deadline = nowMs() + 60000;
    qint64 idleSince = 0;
    while (nowMs() < deadline) {
        serveEvents(20);
        CTaskQueue* queue = poller->getQueue();
        const bool performing = poller->isPerforming();
        if (queue && queue == timed && !performing)
            break;
        if (!queue && !performing) {
            if (!idleSince)
                idleSince = nowMs();
            else if (nowMs() - idleSince > 3000)
                break;
        } else {
            idleSince = 0;
        }
    }
    if (nowMs() >= deadline)
        return failure(QStringLiteral("the poll did not end"));
    serveEvents(50);
    return invitations();
}

QJsonObject CTwoClientDriver::invitations() const
{
    CRegServer* client = CKernel::sRegServer();
    QJsonArray list;
    for (unsigned int id : client->getInvitationIds()) {
        const QSharedPointer<CInvitation> invitation = client->getInvitationByID(id);
        if (!invitation)
            continue;
        list.append(QJsonObject{{QStringLiteral("id"), static_cast<double>(id)},
                                {QStringLiteral("type"), invitation->getType()},
                                {QStringLiteral("spaceName"), invitation->getSpaceName()},
                                {QStringLiteral("inviter"), invitation->getInvitor()},
                                {QStringLiteral("globalID"), QString::fromLatin1(invitation->getSpaceGlobalID())},
                                {QStringLiteral("rights"), invitation->getRights()}});
    }
    return success({{QStringLiteral("invitations"), list}});
}

QJsonObject CTwoClientDriver::accept(const QJsonObject& command)
{
    CRegServer* client = CKernel::sRegServer();
    const unsigned int id = static_cast<unsigned int>(command.value(QStringLiteral("id")).toDouble());
    const QSharedPointer<CInvitation> invitation = client->getInvitationByID(id);
    if (!invitation)
        return failure(QStringLiteral("no such invitation"));
    const QString folder = command.value(QStringLiteral("folder")).toString();
    unsigned int spaceID = 0;
    QString error;
    if (!client->acceptInvitation(invitation, QString(), folder.isEmpty() ? CPath() : CPath(folder), CPath(),
                                  COptional<bool>(true), COptional<bool>(false), spaceID, error))
        return failure(QStringLiteral("accept: ") + error);
    serveEvents(50);
    return success({{QStringLiteral("spaceID"), static_cast<double>(spaceID)}});
}

void CTwoClientDriver::scheduleSpaceTasks() const
{
    CSpaceManager* manager = CSpaceManager::instance();
    manager->schedulePhaseTaskAsap();
    for (quint32 id : spaceIDs()) {
        const QSharedPointer<CSpace> space = manager->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__);
        if (!space)
            continue;
        for (int type : spaceTaskTypes()) {
            CTask* task = space->getTask(type);
            // Whether the task may run is the worker's question: some
            // tasks answer it only once a worker has handed them their
            // Space.
            if (task && task->isSchedulable())
                task->scheduleAsap(false);
        }
    }
}

bool CTwoClientDriver::waitForIdleQueues(qint64 deadline) const
{
    const QList<int> immediate = {CTaskQueue::TQ_Asap, CTaskQueue::TQ_ScanAsap, CTaskQueue::TQ_OfflineAvailableAsap};
    const QList<int> all = {CTaskQueue::TQ_Asap, CTaskQueue::TQ_Schedule, CTaskQueue::TQ_ScanAsap, CTaskQueue::TQ_OfflineAvailableAsap};
    while (nowMs() < deadline) {
        bool idle = true;
        for (int type : immediate) {
            CTaskQueue* queue = CTaskManager::queueOfType(type);
            if (queue && !queue->isEmpty())
                idle = false;
        }
        // A worker counts as busy only while it performs a task: the
        // workers themselves live as long as their queue.
        for (int type : all) {
            CTaskQueue* queue = CTaskManager::queueOfType(type);
            if (queue && queue->threadIdleCount() < queue->threadCount())
                idle = false;
        }
        if (idle)
            return true;
        serveEvents(20);
    }
    m_Busy = busyReport();
    return false;
}

QJsonArray CTwoClientDriver::busyReport() const
{
    QJsonArray report;
    const QList<int> all = {CTaskQueue::TQ_Asap, CTaskQueue::TQ_Schedule, CTaskQueue::TQ_ScanAsap, CTaskQueue::TQ_OfflineAvailableAsap};
    for (int type : all) {
        CTaskQueue* queue = CTaskManager::queueOfType(type);
        if (!queue)
            continue;
        QJsonArray running;
        for (const auto& entry : queue->runningTasks())
            running.append(QStringLiteral("%1 (type %2, for %3 ms)")
                               .arg(entry.first->getTaskName())
                               .arg(entry.first->getTaskType())
                               .arg(nowMs() - entry.second));
        QJsonArray waiting;
        if (type != CTaskQueue::TQ_Schedule) {
            for (CTask* task : queue->waitingTasks())
                waiting.append(task->getTaskName());
        }
        report.append(QJsonObject{{QStringLiteral("queue"), queue->getInfo()},
                                  {QStringLiteral("workers"), queue->threadCount()},
                                  {QStringLiteral("idle"), queue->threadIdleCount()},
                                  {QStringLiteral("running"), running},
                                  {QStringLiteral("waiting"), waiting}});
    }
    return report;
}

bool CTwoClientDriver::spaceTaskDueSoon(qint64 withinMs, QStringList* names) const
{
    CTaskQueue* timed = CTaskManager::queueOfType(CTaskQueue::TQ_Schedule);
    if (!timed)
        return false;
    bool due = false;
    const quint64 limit = static_cast<quint64>(nowMs() + withinMs);
    for (CTask* task : timed->waitingTasks()) {
        if (!spaceTaskTypes().contains(task->getTaskType()) || task->getTaskType() == CTask::T_LogPoller)
            continue;
        if (task->getCurrentScheduleInfo().getExecTime() <= limit) {
            due = true;
            if (names)
                names->append(task->getTaskName());
        }
    }
    return due;
}

QJsonObject CTwoClientDriver::pendingWork(int* total) const
{
    static const QStringList tables = {
        QStringLiteral("tbl_eventin"),     QStringLiteral("tbl_eventout"),           QStringLiteral("tbl_eventfs"),
        QStringLiteral("tbl_eventdelayed"), QStringLiteral("tbl_transferin"),        QStringLiteral("tbl_transferout"),
        QStringLiteral("tbl_transferoutdelayed"), QStringLiteral("tbl_transferdelete"), QStringLiteral("tbl_inbox")};
    QJsonObject counts;
    *total = 0;
    for (const QString& table : tables) {
        // Some of them live in the Spaces' own databases.
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {table}).toInt() == 0)
            continue;
        const int count = scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
        *total += count;
        if (count)
            counts.insert(table, count);
    }
    return counts;
}

QByteArray CTwoClientDriver::fingerprint() const
{
    QByteArray text;
    for (const QString& statement :
         {QStringLiteral("SELECT ID, Phase, LogPosition, SpaceRoot FROM tbl_space ORDER BY ID"),
          QStringLiteral("SELECT * FROM tbl_file ORDER BY ID"), QStringLiteral("SELECT * FROM tbl_version ORDER BY ID"),
          QStringLiteral("SELECT * FROM tbl_user ORDER BY ID")})
        text += QJsonDocument(rows(statement)).toJson(QJsonDocument::Compact);
    for (const QJsonValue& row : rows(QStringLiteral("SELECT SpaceRoot FROM tbl_space")))
        text += folderListing(row.toObject().value(QStringLiteral("SpaceRoot")).toString()).toUtf8();
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

QJsonObject CTwoClientDriver::pump(const QJsonObject& command)
{
    const qint64 deadline = nowMs() + command.value(QStringLiteral("timeoutMs")).toInt(120000);
    QByteArray last;
    int stable = 0;
    int rounds = 0;
    QJsonObject pending;
    QStringList due;
    m_Busy = QJsonArray();
    while (nowMs() < deadline) {
        ++rounds;
        // Once: a task scheduled again and again would restart the waits
        // it keeps on the clock (the message builder gathering changes).
        if (rounds == 1)
            scheduleSpaceTasks();
        if (!waitForIdleQueues(deadline))
            break;
        const QByteArray print = fingerprint();
        int total = 0;
        pending = pendingWork(&total);
        due.clear();
        const bool soon = spaceTaskDueSoon(6000, &due);
        if (print == last && total == 0 && !soon) {
            // Twice alike: the log poller found nothing new either.
            if (++stable >= 2)
                return success({{QStringLiteral("rounds"), rounds}});
        } else {
            stable = 0;
        }
        last = print;
        // The engine's own waits (a scanner letting a file settle, the
        // message builder gathering changes) pass on the clock.
        serveEvents(soon || total ? 500 : 100);
    }
    QJsonObject answer = failure(QStringLiteral("pump: not idle before the deadline"));
    answer.insert(QStringLiteral("pending"), pending);
    answer.insert(QStringLiteral("due"), QJsonArray::fromStringList(due));
    answer.insert(QStringLiteral("busy"), m_Busy);
    answer.insert(QStringLiteral("rounds"), rounds);
    return answer;
}

QJsonObject CTwoClientDriver::members(const QJsonObject& command) const
{
    const QJsonArray found = rows(QStringLiteral("SELECT a.UserRegName AS name, u.UserStatus AS status, "
                                                 "u.UserRights AS rights FROM tbl_user u JOIN tbl_addressbook a "
                                                 "ON a.ID = u.AddressID WHERE u.UserSpaceID = ? ORDER BY u.ID"),
                                  {command.value(QStringLiteral("spaceID")).toDouble()});
    return success({{QStringLiteral("members"), found}});
}

QJsonObject CTwoClientDriver::spaceKey(const QJsonObject& command) const
{
    const quint32 id = static_cast<quint32>(command.value(QStringLiteral("spaceID")).toDouble());
    const QSharedPointer<CSpace> space =
        CSpaceManager::instance()->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return failure(QStringLiteral("no such Space"));
    const CKeyAES key = space->getSpaceKeyBytes();
    return success({{QStringLiteral("ascii"), space->getSpaceKeyAscii()},
                    {QStringLiteral("hex"), QString::fromLatin1(key.toByteArray().toHex())},
                    {QStringLiteral("globalID"), QString::fromLatin1(space->getGlobalSpaceID())},
                    {QStringLiteral("root"), space->getSpaceRoot().absolutePathAndName()},
                    {QStringLiteral("phase"), static_cast<double>(space->getPhase())}});
}

QJsonObject CTwoClientDriver::dump() const
{
    return success(
        {{QStringLiteral("spaces"),
          rows(QStringLiteral("SELECT ID, Phase, Mode, Flags, GlobalID, LogPosition, OriginalName, SpaceRoot "
                              "FROM tbl_space ORDER BY ID"))},
         {QStringLiteral("files"),
          rows(QStringLiteral("SELECT ID, SpaceID, CurrentVersionID, CurrentVersionIDInFS, Flags, TrasherID, "
                              "TrashTime, VersionNo, GlobalID, Path, Name FROM tbl_file ORDER BY ID"))},
         {QStringLiteral("versions"),
          rows(QStringLiteral("SELECT ID, SpaceID, FileID, ParentVersionID, ResolvingVersionID, CreatorID, "
                              "DeleterID, Size, VersionNo, Flags, GlobalID, ResourceID, Fingerprint "
                              "FROM tbl_version ORDER BY ID"))},
         {QStringLiteral("users"),
          rows(QStringLiteral("SELECT u.ID, u.UserSpaceID, u.UserStatus, u.UserRights, a.UserRegName "
                              "FROM tbl_user u LEFT JOIN tbl_addressbook a ON a.ID = u.AddressID ORDER BY u.ID"))}});
}

// ---- The process ------------------------------------------------------------------------

namespace {

void printAnswer(const QJsonObject& answer)
{
    const QByteArray line =
        QByteArray(CTwoClientDriver::kAnswerMarker) + QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

// Reads standard input line by line and runs the commands one after the
// other; a command that serves the event loop while it waits does not let
// the next one start.
class CCommandReader : public QObject
{
public:
    explicit CCommandReader(CTwoClientDriver& driver)
        : m_Driver(driver)
        , m_Notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_Notifier, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    void readInput()
    {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // The test went away: the same as "quit".
            m_Notifier.setEnabled(false);
            m_Lines.push_back(QByteArrayLiteral("{\"cmd\":\"quit\"}"));
        } else {
            m_Buffer.append(buffer, static_cast<int>(got));
            int end;
            while ((end = m_Buffer.indexOf('\n')) >= 0) {
                const QByteArray line = m_Buffer.left(end).trimmed();
                m_Buffer.remove(0, end + 1);
                if (!line.isEmpty())
                    m_Lines.push_back(line);
            }
        }
        runQueued();
    }

    void runQueued()
    {
        if (m_Busy)
            return;
        m_Busy = true;
        while (!m_Lines.empty() && !m_Driver.quitRequested()) {
            const QByteArray line = m_Lines.front();
            m_Lines.pop_front();
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            if (!document.isObject())
                printAnswer(failure(QStringLiteral("not a JSON object: ") + error.errorString()));
            else
                printAnswer(m_Driver.handle(document.object()));
        }
        m_Busy = false;
        if (m_Driver.quitRequested())
            QCoreApplication::quit();
    }

    CTwoClientDriver& m_Driver;
    QSocketNotifier m_Notifier;
    QByteArray m_Buffer;
    std::deque<QByteArray> m_Lines;
    bool m_Busy = false;
};

// With KL_TWO_CLIENT_LOGS naming a folder, the engine's logs of the process
// are copied below it (a folder per process) before its home goes: what a
// failed run did is read there.
void keepLogs(const QString& logs)
{
    const QString target = qEnvironmentVariable("KL_TWO_CLIENT_LOGS");
    if (target.isEmpty() || logs.isEmpty())
        return;
    const QDir into(QDir(target).filePath(QString::number(QCoreApplication::applicationPid())));
    if (!into.mkpath(QStringLiteral(".")))
        return;
    QDirIterator it(logs, QDir::Files);
    while (it.hasNext()) {
        it.next();
        QFile::copy(it.filePath(), into.filePath(it.fileName()));
    }
}

} // namespace

// argv: the registration stand-in's service URL and ping URL.
KL_TEST_HELPER(twoClientDriver)
{
    if (argc < 3)
        return 2;
    const QByteArray regUrl = argv[1];
    const QByteArray pingUrl = argv[2];

    // A home of its own, with the signed distributor file of the stand-in.
    CSwitchBoard::instance();
    CTestSettings world;
    if (!world.writeDistributor("code=acme\nreg-server-name=TestReg\nreg-server-url=" + regUrl +
                                "\nping-url=" + pingUrl + "\nreg-authorization-code=" +
                                CRegStandIn::authorizationCode() + "\n"))
        return 3;
    // The boot reads the settings from the program's arguments.
    // Each client's local server listens on a port of its own: two drivers
    // (and any client running on the machine) would otherwise meet at the
    // web-GUI default.
    const int apiPort = CLoopbackResponder::freePortPair();
    QList<QByteArray> arguments = {QByteArray(argv[0]), ("--ini-file=" + world.iniFile()).toLocal8Bit(),
                                   "--http-api-port=127.0.0.1:" + QByteArray::number(apiPort)};
    std::vector<char*> args;
    for (QByteArray& argument : arguments)
        args.push_back(argument.data());
    args.push_back(nullptr);
    int count = static_cast<int>(arguments.size());

    CSettings::instance()->setIsWebGuiClient();
    CSettings::instance()->setSyncToFileSystemSupported(true);
    QGuiApplication app(count, args.data());

    QThread kernel;
    kernel.setObjectName(QStringLiteral("KERN"));
    auto* startUp = new CMobileGuiStartUp(false, true);
    bool started = false;
    QObject::connect(startUp, &CMobileGuiStartUp::started, &app, [&started] { started = true; },
                     Qt::QueuedConnection);
    startUp->moveToThread(&kernel);
    kernel.start();
    QMetaObject::invokeMethod(startUp, "startUp", Qt::QueuedConnection);
    const qint64 deadline = nowMs() + 120000;
    while (!started && nowMs() < deadline && CTask::getApplicationState() == CTask::AS_Running)
        serveEvents(20);

    int exitCode = 0;
    if (!started) {
        printAnswer(failure(QStringLiteral("the start-up did not finish")));
        exitCode = 4;
    } else {
        CTwoClientDriver driver;
        printAnswer(driver.readyAnswer());
        CCommandReader reader(driver);
        app.exec();
    }

    QString logs;
    if (CSettings* settings = CSettings::instance())
        logs = settings->getDataPath().absolutePathAndName() + QStringLiteral("/logs");

    // The stop runs on KERN, as the start did; then KERN ends.
    QMetaObject::invokeMethod(startUp, [startUp] { startUp->stopApplication(); }, Qt::BlockingQueuedConnection);
    kernel.quit();
    while (kernel.isRunning()) {
        QCoreApplication::processEvents();
        kernel.wait(100);
    }
    delete startUp;
    keepLogs(logs);
    return exitCode;
}
