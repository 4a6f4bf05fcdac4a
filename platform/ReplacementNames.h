// What the Linux and Windows forms of a replacement share: the name of the temporary written
// beside the target, how a temporary that a killed run left is known again, and the one that
// is being written, kept where a signal handler (or the console control thread) can take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// Whether the stale temporaries beside this target are still to be looked for in this run
// (the first replacement of a target looks; later ones need not).
bool firstSweepOf(const std::string& target);

// The temporary being written; pendingName is async-signal-safe, nullptr when none.
void notePending(const std::string& temp);
void clearPending();
const char* pendingName();

// Runs the hook a test put at the moment between the write and the rename, if any.
void reachCommitPoint();

}  // namespace vorn::platform::replacement
