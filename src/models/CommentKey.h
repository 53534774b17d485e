// The key of the comment list's data set: the comments of one file (type 1,
// the file ID) or the Space-level comments of one Space (type 0, the Space
// ID). Registered under "CommentKey" with its comparators, so that a key in
// a QVariant compares by value.
#pragma once

#include <QMetaType>
#include <QtGlobal>

struct CommentKey
{
    enum Type : qint32 {
        SpaceComments = 0,
        FileComments = 1,
    };

    qint32 type = SpaceComments;
    quint32 id = 0;

    CommentKey() = default;
    CommentKey(qint32 keyType, quint32 keyID) : type(keyType), id(keyID) {}

    bool operator==(const CommentKey& other) const { return type == other.type && id == other.id; }
    bool operator!=(const CommentKey& other) const { return !(*this == other); }
    bool operator<(const CommentKey& other) const
    {
        return type != other.type ? type < other.type : id < other.id;
    }
};
Q_DECLARE_METATYPE(CommentKey)
