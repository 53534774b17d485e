// Icons of Space folders in the Linux file managers, for both desktop
// families at once: the gvfs attribute "metadata::custom-icon" for GNOME
// (through `gio`, or the older gvfs tools where gio is missing) and the Icon key of a folder's ".directory" file
// for KDE. Only that key is set and removed: whatever else a user keeps in
// ".directory" (view settings) stays.
#pragma once

#include "misc/CPath.h"

#include <QObject>

class CFolderDecoration
{
    Q_GADGET

public:
    enum _DecorationType_ {
        DT_Space = 1,
        DT_ReadOnlySpace = 2,
        DT_MetaSpace = 3,
        DT_MetaSpace2 = 4,
        DT_SpacesFolder = 5
    };
    Q_ENUM(_DecorationType_)

    static bool isEnabled();
    // Empty for a type without an icon.
    static CPath getIconPath(_DecorationType_ type);

    bool setDecoration(const CPath& folder, _DecorationType_ type);
    bool resetDecoration(const CPath& folder);
    bool isDecorated(const CPath& folder, _DecorationType_ type);

    // How long the check waits for "gio info"; tests shorten it.
    static void setToolTimeout(int ms);
    // Lets the next call say again that no GNOME tool is there (tests).
    static void forgetMissingToolNotice();

private:
    bool isDecorated(const CPath& folder);
    // keepEmptyGroup: a new icon follows, and goes where the old one was.
    bool removeDecoration(const CPath& folder, bool keepEmptyGroup);
    bool setKdeDecoration(const CPath& folder, const CPath& icon);
    bool resetKdeDecoration(const CPath& folder, bool keepEmptyGroup);
};
