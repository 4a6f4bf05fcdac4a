// The parts of a replacement that do not depend on the system; see ReplacementNames.h.
#include "platform/ReplacementNames.h"

#include <csignal>
#include <cstring>
#include <set>

namespace vorn::platform::replacement {

namespace {
// A fixed buffer: the handler that removes the temporary may not allocate.
char pendingTemp[4096];
volatile std::sig_atomic_t pendingSet = 0;

void (*commitHook)() = nullptr;

bool tailCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

void splitPath(const std::string& path, const char* separators, std::string& folder, std::string& base) {
    const std::string::size_type at = path.find_last_of(separators);
    folder = at == std::string::npos ? std::string() : path.substr(0, at + 1);
    base = at == std::string::npos ? path : path.substr(at + 1);
}

std::string temporaryPrefix(const std::string& base) {
    const std::size_t room = kNameMax - 1 - std::strlen(kMark) - kTailLength;
    std::string prefix(1, '.');
    prefix.append(base, 0, room);
    prefix.append(kMark);
    return prefix;
}

bool isTemporaryOf(const char* entry, const std::string& prefix) {
    const std::size_t length = std::strlen(entry);
    if (length != prefix.size() + kTailLength || std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
    for (std::size_t i = prefix.size(); i < length; ++i) {
        if (!tailCharacter(entry[i])) return false;
    }
    return true;
}

bool firstSweepOf(const std::string& target) {
    static std::set<std::string> swept;
    return swept.insert(target).second;
}

void notePending(const std::string& temp) {
    pendingSet = 0;
    if (temp.empty() || temp.size() >= sizeof pendingTemp) return;
    std::memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
    pendingSet = 1;
}

void clearPending() { pendingSet = 0; }

const char* pendingName() { return pendingSet != 0 ? pendingTemp : nullptr; }

void reachCommitPoint() {
    if (commitHook != nullptr) commitHook();
}

}  // namespace vorn::platform::replacement

namespace vorn::platform {
void setReplacementCommitHookForTest(void (*hook)()) { replacement::commitHook = hook; }
}  // namespace vorn::platform
