// UTF-8 and the wide strings of the Windows calls, for the names the command line gives.
#pragma once

#include <string>

namespace vorn::platform {

// Invalid UTF-8 becomes U+FFFD, which names no file: a wrong name is not found, never another.
std::wstring wideOfUtf8(const std::string& text);
std::string utf8OfWide(const wchar_t* text);

}  // namespace vorn::platform
