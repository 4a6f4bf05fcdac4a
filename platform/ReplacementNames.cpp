// The parts of a replacement that do not depend on the system; see ReplacementNames.h.
#include "platform/ReplacementNames.h"

#include <csignal>
#include <cstring>
#include <map>
#include <utility>

namespace vorn::platform::replacement {

namespace {
// A fixed buffer: the handler that removes the temporary may not allocate.
char pendingTemp[4096];
// Tells whether pendingTemp holds a whole name. A sig_atomic_t, so a handler that interrupts a
// change reads either the old or the new value.
volatile std::sig_atomic_t pendingSet = 0;

void (*commitHook)() = nullptr;

bool tailCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

void splitPath(const std::string& path, const char* separators, std::string& folder, std::string& base) {
    // separators is a set of characters, and the last one found splits: "out/a.txt" gives "out/"
    // and "a.txt", "a.txt" an empty folder. folder + base is the path again.
    const std::string::size_type at = path.find_last_of(separators);
    folder = at == std::string::npos ? std::string() : path.substr(0, at + 1);
    base = at == std::string::npos ? path : path.substr(at + 1);
}

std::string temporaryPrefix(const std::string& base) {
    // 255 - 1 - 6 - 6 leaves 242 bytes for the target's name, so a base of 250 bytes loses its
    // last 8 and the whole temporary name comes to 255.
    const std::size_t room = kNameMax - 1 - std::strlen(kMark) - kTailLength;
    std::string prefix(1, '.');
    prefix.append(base, 0, room);
    prefix.append(kMark);
    return prefix;
}

bool isTemporaryOf(const char* entry, const std::string& prefix) {
    const std::size_t length = std::strlen(entry);
    // The equal length leaves exactly the tail for the loop below to check.
    if (length != prefix.size() + kTailLength || std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
    for (std::size_t i = prefix.size(); i < length; ++i) {
        if (!tailCharacter(entry[i])) return false;
    }
    return true;
}

namespace {
// ".", something, ".vorn-", the tail: the form of every target's temporary.
bool looksTemporary(const std::string& name) {
    const std::size_t mark = std::strlen(kMark);
    // At least one byte must stand between the dot and the mark, so the shortest match has 14
    // bytes, as ".a.vorn-x1Y2z3" (mark at 2).
    if (name.size() < 2 + mark + kTailLength || name[0] != '.') return false;
    const std::size_t at = name.size() - kTailLength - mark;
    return name.compare(at, mark, kMark) == 0 && isTemporaryOf(name.c_str(), name.substr(0, at + mark));
}
}  // namespace

std::vector<std::string> takeTemporariesOf(const std::string& folder, const std::string& prefix, FolderLister list) {
    static std::map<std::string, std::vector<std::string>> listed;
    auto found = listed.find(folder);
    if (found == listed.end()) {
        std::vector<std::string> names;
        list(folder, names);
        std::vector<std::string> temporaries;
        for (std::string& name : names) {
            if (looksTemporary(name)) temporaries.push_back(std::move(name));
        }
        // An empty result is kept too, so a folder that could not be listed is not tried again.
        found = listed.emplace(folder, std::move(temporaries)).first;
    }
    std::vector<std::string> mine;
    std::vector<std::string>& left = found->second;
    for (std::size_t i = 0; i < left.size();) {
        if (isTemporaryOf(left[i].c_str(), prefix)) {
            mine.push_back(std::move(left[i]));
            // The last name fills the gap, and i stays, as that name has not been looked at yet.
            left[i] = std::move(left.back());
            left.pop_back();
        } else {
            ++i;
        }
    }
    return mine;
}

void notePending(const std::string& temp) {
    // Down before the copy and up after it: a signal in between finds no name rather than half of
    // one. A name of 4096 bytes or more is not noted.
    pendingSet = 0;
    if (temp.empty() || temp.size() >= sizeof pendingTemp) return;
    std::memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
    pendingSet = 1;
}

// The bytes stay in the buffer; only the flag decides whether pendingName gives them out.
void clearPending() { pendingSet = 0; }

const char* pendingName() { return pendingSet != 0 ? pendingTemp : nullptr; }

void reachCommitPoint() {
    if (commitHook != nullptr) commitHook();
}

}  // namespace vorn::platform::replacement

namespace vorn::platform {
void setReplacementCommitHookForTest(void (*hook)()) { replacement::commitHook = hook; }
}  // namespace vorn::platform
