// The ssh: port words and the ssh command line built from them.
#include "board/remote/SshCommand.h"

#include <cstring>

namespace vorn::remote {

// rfind from position 0 can match only at the start, so the rest of a long spec is not searched.
bool isRemoteSpec(const std::string& spec) { return spec.rfind(kRemotePrefix, 0) == 0; }

// Splits a spec that already passed isRemoteSpec: ssh:user@host:a:b gives host user@host and
// portSpec a:b, since only the first colon after the host divides. On false, error is set and
// target may be partly filled.
bool parseRemoteTarget(const std::string& spec, RemoteTarget& target, std::string& error) {
    target = RemoteTarget{};
    const std::string rest = spec.substr(std::strlen(kRemotePrefix));
    std::size_t hostEnd;
    // [v6 address] keeps its colons; user@[v6] too.
    const std::size_t bracket = rest.find('[');
    // A bracket counts only ahead of the first colon; in ssh:host:[x] it belongs to the port. With
    // no colon at all, npos is greater than any position, so the test still holds.
    if (bracket != std::string::npos && rest.find(':') > bracket) {
        const std::size_t close = rest.find(']', bracket);
        if (close == std::string::npos) {
            error = "brak ']' w adresie komputera: " + spec;
            return false;
        }
        hostEnd = close + 1;
        // The brackets are dropped and a user kept: user@[::1] becomes user@::1.
        target.host = rest.substr(0, bracket) + rest.substr(bracket + 1, close - bracket - 1);
        if (hostEnd < rest.size() && rest[hostEnd] != ':') {
            error = "po ']' oczekiwano ':' lub konca: " + spec;
            return false;
        }
    } else {
        hostEnd = rest.find(':');
        if (hostEnd == std::string::npos) hostEnd = rest.size();
        target.host = rest.substr(0, hostEnd);
    }
    if (hostEnd < rest.size()) target.portSpec = rest.substr(hostEnd + 1);
    // user@ alone leaves nothing after the '@' and is refused here, which also makes sure that
    // host[0] below exists.
    const std::size_t at = target.host.rfind('@');
    const std::string bare = at == std::string::npos ? target.host : target.host.substr(at + 1);
    if (bare.empty()) {
        error = "brak nazwy komputera (ssh:[UZYTKOWNIK@]KOMPUTER[:PORT]): " + spec;
        return false;
    }
    // ssh would take such a word for one of its options.
    if (target.host[0] == '-') {
        error = "nazwa komputera nie moze zaczynac sie od '-': " + spec;
        return false;
    }
    for (char c : target.host) {
        // The cast keeps bytes from 0x80 up, which a signed char would make negative and so refuse
        // as control characters.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
            error = "niedozwolony znak w nazwie komputera: " + spec;
            return false;
        }
    }
    if (isRemoteSpec(target.portSpec)) {
        error = "port zdalny nie moze byc znowu portem ssh: " + spec;
        return false;
    }
    return true;
}

std::string shellQuoted(const std::string& word) {
    static constexpr char kPlain[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./:,@%+=";
    // An empty word must become '' or it would vanish from the command line. '~' is not among the
    // plain characters, so a path starting with it is quoted and not expanded there.
    if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // put, and a new one opened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::vector<std::string> sshCommandWords(const char* sshCommand, const RemoteTarget& target,
                                         const std::string& remoteVorn, const std::vector<std::string>& options,
                                         const std::string& systemSsh) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;   // inside a pair of double quotes, where blanks belong to the word
    bool started = false;  // a word began, perhaps as an empty pair of quotes
    // The loop also handles the terminator, so the last word is pushed like the others.
    // "C:\Program Files\ssh.exe" -v gives two words: the quotes are dropped and backslashes are
    // ordinary characters.
    for (const char* p = sshCommand != nullptr ? sshCommand : "";; ++p) {
        if (*p == '\0' || (!quoted && (*p == ' ' || *p == '\t'))) {
            if (started) words.push_back(word);
            word.clear();
            started = false;
            if (*p == '\0') break;
        } else if (*p == '"') {
            quoted = !quoted;
            started = true;
        } else {
            word.push_back(*p);
            started = true;
        }
    }
    if (words.empty()) words.push_back(systemSsh);
    words.push_back("-T");
    words.push_back(target.host);
    // From here on the words reach the remote shell and are quoted; those before it are arguments
    // of the local ssh and stay as they are.
    words.push_back(shellQuoted(remoteVorn));
    for (const std::string& option : options) words.push_back(shellQuoted(option));
    words.push_back(shellQuoted("--serve-port=" + target.portSpec));
    return words;
}

}  // namespace vorn::remote
