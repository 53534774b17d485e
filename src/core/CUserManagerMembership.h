// What the membership operations of the user manager share: the Space held
// for writing with an early release, the acting member of an event with the
// rights that count for it, and the activity entry every membership change
// writes. Internal to the CUserManager*.cpp files.
#pragma once

#include "core/CMember.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "db/CDBLog.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QString>

class CEvent;
class CSpaceUser;

namespace membership {

// The Space under the database lock and its write lock (lock type 3), held
// until release() or the end of the scope. Signals and task scheduling come
// after release(), so that their receivers can take the Space.
class CWriteHeldSpace
{
public:
    explicit CWriteHeldSpace(quint32 spaceID);
    ~CWriteHeldSpace() { release(); }
    CWriteHeldSpace(const CWriteHeldSpace&) = delete;
    CWriteHeldSpace& operator=(const CWriteHeldSpace&) = delete;

    void release();
    CSpace* operator->() const { return m_Space.data(); }
    CSpace* data() const { return m_Space.data(); }
    QSharedPointer<CSpace> pointer() const { return m_Space; }
    explicit operator bool() const { return !m_Space.isNull(); }

private:
    QSharedPointer<CSpace> m_Space;
    bool m_Locked = false;
};

// The creator global ID of an event as text (up to a zero byte).
QString creatorGlobalID(const CEvent& event);

// The rights that count for a member: Read/Write for the inbox user,
// Administrator for the Space owner unless it holds Master-User rights, the
// stored rights otherwise.
CRightMap::ERightFlags effectiveRights(const CSpace* space, const CSpaceUser* user);

// The member on whose behalf a device acts. A device that is not a member
// of the Space, whose member is not U_ACTIVE or which is itself not D_ACTIVE
// cannot act; why not is in `refusal`.
struct SActor
{
    CMember member;
    CSpaceUser* user = nullptr;
    CRightMap::ERightFlags rights;
    QString refusal;
    bool canAct() const { return user != nullptr && refusal.isEmpty(); }
};
SActor findActor(const CSpace* space, const QString& deviceGlobalID);

// The phases in which join, leave and the other member events change
// members; in the others a join only updates the address book.
bool isMemberChangePhase(CSpace::Phase phase);
// The phases of a leave this device started.
bool isLocalLeavePhase(CSpace::Phase phase);

// A membership activity entry of the Space without metas; the caller adds
// the metas the operation names and inserts it with insertEntry.
CDBLog makeEntry(CDBLogType::LogType type, CDBLogFlags::LogFlag flags, const QDateTime& time, quint32 spaceID,
                 const CMember& acting, const QString& userName, const QString& email);
// Inserts the entry; a failure asserts "ok" and gives false.
bool insertEntry(CDBLog& entry);

} // namespace membership
