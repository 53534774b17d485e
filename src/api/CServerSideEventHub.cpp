#include "api/CServerSideEventHub.h"

#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "platform/http/CHttpStreamBudget.h"

using Group = CServerSideEvents::Group;

CServerSideEventHub::CServerSideEventHub(QObject* parent)
    : QObject(parent)
{
    m_Events.setWriter([this](const QDeadlineTimer& deadline) { return writeSome(deadline); });
    connectSignals();
}

void CServerSideEventHub::add(CServerSideEvents* stream)
{
    if (!m_Events.isEmpty()) {
        // What was announced before it came is not for it.
        m_Joining.append(CJoining{stream, m_Events.eventNumber()});
        return;
    }
    const int group = int(stream->group());
    flushGroup(group);
    m_Streams[group].append(stream);
}

void CServerSideEventHub::admitJoined()
{
    const quint64 now = m_Events.handledUpTo();
    for (int i = 0; i < m_Joining.size();) {
        const CJoining joining = m_Joining.at(i);
        if (joining.m_Stream && joining.m_FirstEvent > now) {
            ++i;
            continue;
        }
        m_Joining.removeAt(i);
        if (!joining.m_Stream)
            continue;
        const int group = int(joining.m_Stream->group());
        flushGroup(group);
        m_Streams[group].append(joining.m_Stream);
    }
}

void CServerSideEventHub::take(const CEventQueue::Job& job, const CEventQueue::Job& prepare)
{
    bool anyStream = !m_Joining.isEmpty();
    for (const QList<QPointer<CServerSideEvents>>& streams : m_Streams)
        anyStream = anyStream || !streams.isEmpty();
    if (!anyStream)
        return;
    m_Events.post(
        [this, job]() {
            if (!m_Joining.isEmpty())
                admitJoined();
            job();
        },
        prepare);
}

void CServerSideEventHub::remove(CServerSideEvents* stream)
{
    for (int i = m_Joining.size() - 1; i >= 0; --i) {
        if (!m_Joining.at(i).m_Stream || m_Joining.at(i).m_Stream.data() == stream)
            m_Joining.removeAt(i);
    }
    QList<QPointer<CServerSideEvents>>& streams = m_Streams[int(stream->group())];
    for (int i = streams.size() - 1; i >= 0; --i) {
        if (!streams.at(i) || streams.at(i).data() == stream)
            streams.removeAt(i);
    }
}

int CServerSideEventHub::streamCount() const
{
    int count = 0;
    for (const CJoining& joining : m_Joining)
        count += joining.m_Stream ? 1 : 0;
    for (const QList<QPointer<CServerSideEvents>>& streams : m_Streams) {
        for (const QPointer<CServerSideEvents>& stream : streams)
            count += stream ? 1 : 0;
    }
    return count;
}

void CServerSideEventHub::flush()
{
    // Running the queue writes everything when done.
    m_Events.runAll();
}

void CServerSideEventHub::writeFramesTo(const QPointer<CServerSideEvents>& stream, const QByteArray& frames)
{
    // The stream checks that it may still have them.
    if (stream)
        stream->writeFrames(frames);
}

bool CServerSideEventHub::writeSome(const QDeadlineTimer& deadline)
{
    // Each group's batch starts with the streams of the group now; those
    // that joined before the events now handled take part from the next
    // batch on, which holds only what came after them.
    for (int group = 0; group < kGroups; ++group)
        m_Writers[group].start(m_Streams[group]);
    admitJoined();
    bool wrote = false;
    bool done = true;
    for (Writer& writer : m_Writers) {
        if (!writer.writeUntil(deadline, wrote, &CServerSideEventHub::writeFramesTo))
            done = false;
        else
            done = done && writer.pending().isEmpty();
    }
    if (wrote)
        CHttpStreamBudget::instance().enforce();
    return done;
}

void CServerSideEventHub::finishWriting(int group)
{
    m_Writers[group].finish(&CServerSideEventHub::writeFramesTo);
}

void CServerSideEventHub::flushGroup(int group)
{
    Writer& writer = m_Writers[group];
    if (writer.pending().isEmpty())
        return;
    // What an earlier slice built goes first.
    writer.finish(&CServerSideEventHub::writeFramesTo);
    writer.start(m_Streams[group]);
    writer.finish(&CServerSideEventHub::writeFramesTo);
}

void CServerSideEventHub::shared(Group group, const Call& call)
{
    const QList<QPointer<CServerSideEvents>>& streams = m_Streams[int(group)];
    CServerSideEvents* builder = nullptr;
    for (const QPointer<CServerSideEvents>& stream : streams) {
        if (stream) {
            builder = stream;
            break;
        }
    }
    if (!builder)
        return;
    QByteArray& batch = m_Writers[int(group)].pending();
    builder->m_Capture = &batch;
    call(builder);
    builder->m_Capture = nullptr;
    if (batch.size() >= kBatchBytes)
        m_Events.endSlice();
    if (!batch.isEmpty() && m_Events.isEmpty())
        // Built outside a burst: it goes with the next pass of the loop.
        m_Events.post([]() {});
}

void CServerSideEventHub::eachStream(Group group, const Call& call)
{
    if (m_Streams[int(group)].isEmpty())
        return;
    finishWriting(int(group));
    flushGroup(int(group));
    const QList<QPointer<CServerSideEvents>> streams = m_Streams[int(group)];
    for (const QPointer<CServerSideEvents>& stream : streams) {
        if (stream)
            call(stream);
    }
}

void CServerSideEventHub::connectSignals()
{
    // Each signal is taken into the queue at once, with copies of its
    // arguments, and handled in the next slice.
    using S = CServerSideEvents;
    const CSwitchBoard* board = CSwitchBoard::instance();
    bool ok = true;
    ok = connect(board, &CSwitchBoard::fileEntryChanged, this, [this](const CDBFile& file) {
             take(
                 [=]() {
                     shared(S::DefaultGroup, [&](S* s) { s->onFileEntryChanged(file); });
                     shared(S::OverlayGroup, [&](S* s) { s->onFileEntryChangedForOverlays(file); });
                     shared(S::FuseGroup, [&](S* s) { s->onFileEntryChangedForFuse(file); });
                 },
                 CEventQueue::fileEventPreparation(file));
         }) && ok;
    ok = connect(board, &CSwitchBoard::versionEntryChanged, this, [this](const CDBVersion& version) {
             take([=]() {
                 shared(S::DefaultGroup, [&](S* s) { s->onVersionEntryChanged(version); });
                 shared(S::OverlayGroup, [&](S* s) { s->onVersionEntryChangedForOverlays(version); });
                 shared(S::FuseGroup, [&](S* s) { s->onVersionEntryChangedForFuse(version); });
             });
         }) && ok;
    ok = connect(board, &CSwitchBoard::readConfirmationsChanged, this,
                 [this](quint32 spaceId, const CVersionIDList& versionIds) {
                     take([=]() {
                         shared(S::OverlayGroup,
                                [&](S* s) { s->onReadConfirmationsChangedForOverlays(spaceId, versionIds); });
                     });
                 }) && ok;
    ok = connect(board, &CSwitchBoard::fileVersionPublished, this, [this](const CDBPublishedVersion& published) {
             take([=]() { shared(S::DefaultGroup, [&](S* s) { s->onFileVersionPublished(published); }); });
         }) && ok;
    ok = connect(board, &CSwitchBoard::fileVersionUnpublished, this,
                 [this](quint32 spaceId, quint32 fileId, quint32 versionId) {
                     take([=]() {
                         shared(S::DefaultGroup,
                                [&](S* s) { s->onFileVersionUnpublished(spaceId, fileId, versionId); });
                     });
                 }) && ok;
    ok = connect(board, &CSwitchBoard::doSpaceModified, this, [this](quint32 spaceId) {
             take([=]() {
                 shared(S::DefaultGroup, [&](S* s) { s->onSpaceModified(spaceId); });
                 eachStream(S::MenuGroup, [&](S* s) { s->onSpaceModifiedFiltered(spaceId); });
                 eachStream(S::OverlayGroup, [&](S* s) { s->onSpaceModifiedFiltered(spaceId); });
                 eachStream(S::FuseGroup, [&](S* s) { s->onSpaceModifiedFilteredForFuse(spaceId); });
             });
         }) && ok;
    // An activity that names no file (an entry of the Space folder that is
    // never synchronised, a full disk) comes with no change of a file or the
    // Space: the feed's notice that it holds the Space's new entries is all
    // a page showing the feed hears. (Not the new-activity badge: its count
    // is read from the log and may come before the feed has the entries.)
    ok = connect(board, &CSwitchBoard::spaceActivitiesChanged, this, [this](quint32 spaceId) {
             take([=]() { shared(S::DefaultGroup, [&](S* s) { s->onNewActivities(spaceId); }); });
         }) && ok;
    const auto softLock = [this](quint32 spaceId, const CSoftLock& lock) {
        take([=]() {
            shared(S::DefaultGroup, [&](S* s) { s->onSoftLockChanged(spaceId, lock); });
            shared(S::OverlayGroup, [&](S* s) { s->onSoftLockChanged(spaceId, lock); });
        });
    };
    ok = connect(board, &CSwitchBoard::softLockSet, this, softLock) && ok;
    ok = connect(board, &CSwitchBoard::softLockRemoved, this, softLock) && ok;
    ok = connect(board, &CSwitchBoard::doSpaceAdded, this, [this](quint32 spaceId) {
             take([=]() {
                 shared(S::MenuGroup, [&](S* s) { s->onSpaceAdded(spaceId); });
                 shared(S::OverlayGroup, [&](S* s) { s->onSpaceAdded(spaceId); });
                 shared(S::FuseGroup, [&](S* s) { s->onSpaceAddedForFuse(spaceId); });
             });
         }) && ok;
    ok = connect(board, &CSwitchBoard::doSpaceDeleted, this, [this](quint32 spaceId) {
             take([=]() {
                 shared(S::MenuGroup, [&](S* s) { s->onSpaceDeleted(spaceId); });
                 shared(S::OverlayGroup, [&](S* s) { s->onSpaceDeleted(spaceId); });
                 shared(S::FuseGroup, [&](S* s) { s->onSpaceDeleted(spaceId); });
             });
         }) && ok;
    ok = connect(board, &CSwitchBoard::mountFileSystemChanged, this, [this](bool mounted) {
             take([=]() { shared(S::OverlayGroup, [&](S* s) { s->onMountFileSystemChanged(mounted); }); });
         }) && ok;
    ok = connect(board, &CSwitchBoard::fuseStarted, this, [this]() {
             take([=]() { shared(S::OverlayGroup, [&](S* s) { s->onFuseStarted(); }); });
         }) && ok;
    ok = connect(board, &CSwitchBoard::virtualSpaceChanged, this, [this](quint32 spaceId, bool isVirtual) {
             take([=]() { shared(S::FuseGroup, [&](S* s) { s->onVirtualSpaceChanged(spaceId, isVirtual); }); });
         }) && ok;
    ok = connect(board, &CSwitchBoard::menuAction, this, [this](quint32 spaceId, quint32 fileId, const QString& action) {
             take([=]() { shared(S::FuseGroup, [&](S* s) { s->onMenuAction(spaceId, fileId, action); }); });
         }) && ok;
    ok = connect(board, &CSwitchBoard::settingChanged, this, [this](int id) {
             take([=]() { shared(S::FuseGroup, [&](S* s) { s->onSettingChangedForFuse(id); }); });
         }) && ok;
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}
