// What the Linux and Windows forms of a replacement share: the name of the temporary written
// beside the target, how a temporary that a killed run left is known again, and the one that
// is being written, kept where a signal handler (or the console control thread) can take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::platform::replacement {

// The temporary's name is "." + the target's name + ".vorn-" + kTailLength letters or
// digits. A target's name too long to leave room for the rest is cut in the temporary's
// name (a component holds at most kNameMax bytes).
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kTailLength = 6;
constexpr const char* kMark = ".vorn-";

// A temporary older than this is one that nobody writes any more (a write refreshes its time).
constexpr std::int64_t kStaleSeconds = 3600;

// The folder part of a path (with its last separator, empty when there is none) and the rest.
void splitPath(const std::string& path, const char* separators, std::string& folder, std::string& base);

// "." + base (cut to fit) + ".vorn-": what the temporary's name starts with.
std::string temporaryPrefix(const std::string& base);

// Whether a folder entry is a temporary of the target whose temporaryPrefix is given.
bool isTemporaryOf(const char* entry, const std::string& prefix);

// The names in folder that have the temporaries' form, of the target whose temporaryPrefix is
// given, each handed out once a run: the caller sees which are stale and removes those. The
// folder is listed by list once a run, whatever the number of targets replaced in it.
using FolderLister = void (*)(const std::string& folder, std::vector<std::string>& names);
std::vector<std::string> takeTemporariesOf(const std::string& folder, const std::string& prefix, FolderLister list);

// The temporary being written; pendingName is async-signal-safe, nullptr when none.
void notePending(const std::string& temp);
void clearPending();
const char* pendingName();

// Runs the hook a test put at the moment between the write and the rename, if any.
void reachCommitPoint();

}  // namespace vorn::platform::replacement
