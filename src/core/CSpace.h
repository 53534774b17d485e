// A Space: a shared folder with its members, files and log on a storage
// server. Declared here with what the database records ask of it.
#pragma once

#include "transfer/ATransferProtocol.h"
#include "transfer/CTransferTypes.h"

#include <QFlags>
#include <QSharedPointer>
#include <QString>

class CSpace
{
public:
    enum Mode { M_Normal = 0, M_Archived = 4, M_PointInTimeRecovery = 5 };

    // The phases that the database statements name. tbl_space.Phase stores
    // the phase in its low 16 bits and the phase options above them.
    enum Phase : unsigned int {
        P_INIT_JOIN = 0,
        P_INIT_RECOVER = 1,
        P_JOINING = 2,
        P_RECOVERING = 3,
        P_ACTIVE = 5,
        P_RECOVER_DELINFS = 6,
        P_RECOVER_BACKUPFS = 7,
        P_ACTIVE_IMPORT_SPACE_FROM_FS = 23,
        P_UNPURGING_SPACE_IN_FS = 24,
        P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS = 25,
        P_UNPURGING_SPACE_FROM_BACKUP = 26,
        P_JOINING_FROM_SNAPSHOT = 28,
        P_RECOVERING_FROM_SNAPSHOT = 29,
        P_DELETED = 100,  // left or refused; the row only remembers the global ID
        P_WIPEING_OUT = 200,
        P_WIPED_OUT = 201
    };
    enum PhaseOption : unsigned int {
        PF_None = 0,
        PF_MoveFilesFromBackupInFS = 1,
        PF_SkipLoadSnapshot = 2,
        PF_ForceCreateSnapshot = 4,
        PF_ForceCreatePitSnapshot = 8,
        PF_Export = 16
    };
    Q_DECLARE_FLAGS(PhaseOptions, PhaseOption)

    // Stored whole in tbl_space.Flags.
    enum SpaceFlag : unsigned int { SF_None = 0, SF_OfflineAvailable = 1 };
    Q_DECLARE_FLAGS(SpaceFlags, SpaceFlag)

    enum DataRetentionType { DR_None = 0, DR_Legal = 1 };
    enum DefaultJoinMode {
        JM_None = -1,
        JM_Default = 0,
        JM_OfflineAvailable = 1,
        JM_NonOfflineAvailable = 2,
        JM_Virtual = 3
    };

    // The stored form of a phase and its options.
    static void encodePhase(Phase phase, PhaseOptions options, unsigned int& stored)
    {
        stored = static_cast<unsigned int>(phase) | (static_cast<unsigned int>(options) << 16);
    }
    static void decodePhase(unsigned int stored, Phase& phase, PhaseOptions& options)
    {
        phase = static_cast<Phase>(stored & 0xFFFFu);
        options = PhaseOptions(static_cast<int>(stored >> 16));
    }

    // Read without the Space's lock.
    unsigned int getSpaceID() const;
    Mode getMode() const;

    // Parse a log-position text with the storage protocol of the Space's
    // server address, under the Space's read lock. Null only when the address
    // names no known protocol.
    QSharedPointer<ATransferProtocol::CLogPos> getLogPosition(QString text) const;
    // The stored point-in-time recovery position of the message log
    // (DB_TRANSFERIN_MESSAGE) or of the snapshot log (any other type).
    QSharedPointer<ATransferProtocol::CLogPos> getPointInTimeRecoveryLogPosition(CTransferTypes::Type type) const;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CSpace::PhaseOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(CSpace::SpaceFlags)
