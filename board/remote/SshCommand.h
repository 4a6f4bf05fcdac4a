// What --port ssh:[USER@]HOST[:PORTSPEC] names and the command that reaches it: the system's
// OpenSSH client (or VORN_SSH, split at blanks outside double quotes, so that a Windows path
// in Program Files stays one word) with -T, the host and
// the remote command. ssh joins the remote words with blanks for the remote shell, so each is
// quoted for a POSIX shell unless it holds only characters no shell gives a meaning to.
#pragma once

#include <string>
#include <vector>

namespace vorn::remote {

inline constexpr char kRemotePrefix[] = "ssh:";

struct RemoteTarget {
    std::string host;      // [USER@]HOST, as ssh takes it
    std::string portSpec;  // empty: the default port of the remote vorn
};

bool isRemoteSpec(const std::string& spec);
// A host that ssh would read as an option, or a spec without a host, is refused.
bool parseRemoteTarget(const std::string& spec, RemoteTarget& target, std::string& error);

// The word as a POSIX shell reads it back: as it is when that is safe, else in single quotes.
std::string shellQuoted(const std::string& word);

// sshCommand: VORN_SSH's value, or null/blank for systemSsh, the system's client (one word,
// never split). options: words for the remote vorn before --serve-port (the port's own
// settings given here, such as --ecr-base).
std::vector<std::string> sshCommandWords(const char* sshCommand, const RemoteTarget& target,
                                         const std::string& remoteVorn,
                                         const std::vector<std::string>& options = {},
                                         const std::string& systemSsh = "ssh");

}  // namespace vorn::remote
