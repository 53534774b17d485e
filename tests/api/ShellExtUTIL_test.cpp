// What the client shares with the file-manager shell extension: the log
// path it writes to and the overlay numbers it draws by.
#include "api/ShellExtUTIL.h"

#include <string>

#include <gtest/gtest.h>

// The path the extension writes to, as it reads it into buffers of its own.
TEST(ShellExtension, getLogPathFillsTheBufferUpToItsSize)
{
    const std::string path = "/tmp/keldarine-shell-extension.log";
    ASSERT_EQ(path.size(), 34u);
    const struct
    {
        unsigned int size;
        std::string expected;
    } cases[] = {
        {4096, path}, {35, path}, {34, path.substr(0, 33)}, {10, path.substr(0, 9)}, {1, std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The buffer held other text before, and bytes beyond size are not
        // the function's to touch.
        std::string buffer(c.size + 1, 'x');
        ShellExtUTIL::getLogPath(&buffer[0], c.size);
        EXPECT_EQ(std::string(buffer.c_str()), c.expected);
        EXPECT_EQ(buffer[c.expected.size()], '\0');
        EXPECT_EQ(buffer[c.size], 'x');
    }
    char untouched = 'x';
    ShellExtUTIL::getLogPath(&untouched, 0);
    EXPECT_EQ(untouched, 'x');
}

// The numbers the extension draws by; the local API carries them as they
// are.
TEST(ShellExtension, overlaysKeepTheirNumbers)
{
    const KLOverlay order[] = {KL_OVERLAY_NONE,     KL_OVERLAY_UNSYNCED,  KL_OVERLAY_SYNCED,   KL_OVERLAY_WARNNING,
                               KL_OVERLAY_TRASHED,  KL_OVERLAY_PUBLISHED, KL_OVERLAY_LOCKED,   KL_OVERLAY_OLD,
                               KL_OVERLAY_DOWNLOAD, KL_OVERLAY_READCONF,  KL_OVERLAY_UNKNOWN,  KL_MAX_OVERLAY};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(static_cast<int>(order[i]), i);
}
