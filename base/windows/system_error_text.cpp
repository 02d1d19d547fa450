/*
 * Fetches the system's wide text for an error number and drops trailing characters up to space,
 * such as the line break, then narrows it to UTF-8. A failed lookup gives length 0 and so empty
 * text.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "base/windows/system_error_text.h"
#include "base/windows/windows_text.h"

namespace quorvel {

std::string SystemErrorText(std::uint32_t number) {
    wchar_t buffer[1024];
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                    number, 0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
    while (length > 0 && buffer[length - 1] <= L' ') --length;
    return Narrow(std::wstring_view(buffer, length));
}

}  // namespace quorvel
