// The key with which the albums model is refreshed: the kinds of media the
// albums are to hold.
#pragma once

#include "gui/CNativeMediaPicker.h"

#include <QMetaType>

struct AlbumFetchKey
{
    CNativeMediaPicker::MediaTypes mediaTypes = CNativeMediaPicker::All;
    bool operator==(const AlbumFetchKey& other) const { return mediaTypes == other.mediaTypes; }
};
Q_DECLARE_METATYPE(AlbumFetchKey)
