// The kinds of queued transfers. Uploads and downloads are numbered apart,
// so a download type shares its number with an upload type; the queue
// tables store the number in their Type column.
#pragma once

#include <QObject>

class CTransferTypes
{
    Q_GADGET

public:
    enum Type : int {
        DB_TRANSFER_NONE = 0,
        DB_TRANSFEROUT_BLOB = 1,
        DB_TRANSFEROUT_MESSAGE = 2,
        DB_TRANSFEROUT_SNAPSHOTBLOB = 3,
        DB_TRANSFEROUT_SNAPSHOTMESSAGE = 4,
        DB_TRANSFEROUT_PUBLISHBLOB = 5,
        DB_TRANSFEROUT_PUBLISHMETA = 6,
        DB_TRANSFERDEL_BLOB = 7,
        DB_TRANSFERDEL_SNAPSHOTBLOB = 8,
        DB_TRANSFERDEL_PUBLISHBLOB = 9,
        DB_TRANSFERIN_MESSAGE = 1,
        DB_TRANSFERIN_SNAPSHOTMESSAGE = 2
    };
    Q_ENUM(Type)

    enum Direction : int { None = 0, Upload = 1, Download = 2 };
    Q_ENUM(Direction)
};
