// Shared by the Windows platform files: the small integer handles of Platform.h as Win32
// handles, and Win32 failures in the errno terms the rest of the program reports.
#pragma once

#include <windows.h>

namespace vorn::platform {

// 0, 1 and 2 are the standard handles; every other value is a Win32 handle, which has 32
// significant bits also in a 64-bit process and is never 0, 1 or 2.
HANDLE handleOf(int fd);
int fdOf(HANDLE handle);

// Sets errno from GetLastError(); plain code, safe on the console control thread.
void noteFailure();

}  // namespace vorn::platform
