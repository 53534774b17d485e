// The key with which the media model is refreshed: the kinds of media to
// list.
#pragma once

#include "gui/CNativeMediaPicker.h"

#include <QMetaType>

struct MediaFetchKey
{
    CNativeMediaPicker::MediaTypes mediaTypes = CNativeMediaPicker::All;
    bool operator==(const MediaFetchKey& other) const { return mediaTypes == other.mediaTypes; }
};
Q_DECLARE_METATYPE(MediaFetchKey)
