#include "api/ShellExtUTIL.h"

#include <cstring>

namespace ShellExtUTIL {

void getLogPath(char* buffer, unsigned int size)
{
    if (!buffer || size == 0)
        return;
    const unsigned int length = size - 1 < c_LogPathLength ? size - 1 : c_LogPathLength;
    std::memcpy(buffer, c_LogPath, length);
    buffer[length] = '\0';
}

} // namespace ShellExtUTIL
