// The command line and the option variables on Windows, whole: the wide command line and the
// wide environment as UTF-8, so that a name with letters outside the ANSI code page (ś on code
// page 1252) reaches its file. Names taken from a script stay its bytes, which the byte-string
// calls read in the ANSI code page, as they always have.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/windows/WideText.h"

// The C runtime's own split of the wide command line: the same rules as the narrow argv.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expandWildcards,
                              int* startInfo);

namespace vorn::platform {

std::wstring wideOfUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string utf8OfWide(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(n - 1));
    return utf8;
}

std::vector<std::string> commandLineWords(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    int startInfo = 0;
    std::vector<std::string> words;
    if (__wgetmainargs(&count, &wide, &environment, 0, &startInfo) != 0 || wide == nullptr || count != argc) {
        for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
        return words;
    }
    for (int i = 0; i < count; ++i) words.push_back(utf8OfWide(wide[i]));
    return words;
}

const char* optionVariable(const char* name) {
    // Kept for the run: the options hold on to what they are given.
    static std::map<std::string, std::string> values;
    const std::wstring wideName = wideOfUtf8(name);
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (n == 0) return nullptr;
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wideName.c_str(), value.data(), n);
    if (got >= n) return nullptr;
    value.resize(got);
    return (values[name] = utf8OfWide(value.c_str())).c_str();
}

std::FILE* openNamedFile(const char* name, const char* mode) {
    return _wfopen(wideOfUtf8(name).c_str(), wideOfUtf8(mode).c_str());
}

std::string nameAsText(const char* name) {
    const std::wstring wide = wideOfUtf8(name);
    if (wide.empty()) return std::string();
    // No best fit: a letter the code page lacks shows as '?', not as another letter that would
    // name another file.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                      0, "?", nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                            "?", nullptr);
    }
    return text;
}

}  // namespace vorn::platform
