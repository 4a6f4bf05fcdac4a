// Whole-program tests: runs vorn on the scripts of a .case file, each in a fresh temporary
// directory with standard input at end of file, and compares the exact console output, the
// exit code and the files the run leaves behind.
//
// Case file format (one file holds a table of cases):
//
//   # a comment (outside sections)
//   === name of the case
//   --- args: --port model:xsv300 script.txt   arguments, split at blanks (default: script.txt);
//                                               "--- args:" alone runs vorn with no argument
//   --- env: NAME=VALUE                         repeatable
//   --- file NAME                               section: a file created before the run
//   --- file-hex NAME                           section: the same as hex digit pairs
//   --- copy: PATH NAME                         copies a file of the source tree in as NAME
//   --- stdin                                   section: standard input (default: empty)
//   --- stdout                                  section: the exact expected standard output
//   --- stderr                                  section: the exact expected standard error
//   --- check                                   section: the exact stderr of vorn --check on
//                                               the case's script (see --check-agreement)
//   --- exit: N                                 expected exit code (default 0)
//   --- expect-file NAME                        section: a file the run must leave, exactly
//   --- expect-file-hex NAME                    section: the same as hex digit pairs
//   --- expect-no-file: NAME                    the run must not leave this file
//   --- expect-some-file: NAME                  the run must leave this file, whatever it holds
//   --- signal: TERM after NAME                 send SIGTERM (INT, HUP) once the file NAME
//                                               is in the case's folder (a program the
//                                               script runs makes it)
//   --- signal: INT when-sleeping               ... once vorn waits in a sleep of its own
//                                               (Linux: its system call, as /proc shows it)
//   --- timeout: SECONDS                        the case's time limit, default 10 (under
//                                               --wine three times as long)
//   --- skip-on: CONDITION REASON               not run where CONDITION holds (below)
//   --- keep-model: REASON                      --port-dll and --port-ssh leave this case's
//                                               model port alone
//   --- windows-run: FROM => TO                 under --wine, FROM becomes TO (repeatable)
//
// A section runs to the next "---" or "===" line. Text sections keep every line with a line
// feed after it; "noeol" after the name drops the last one. Blank lines at the end of a
// case's last section only separate cases and are dropped: a section that must end in a
// blank line is followed by another line such as "--- exit: 0". Escapes in text sections: \t \r
// \n \b \e \0 \\ and \xHH. In args and env, @TOOLS@ stands for the build directory and @SRC@
// for the folder of the case file, and @NAME@ for a --var NAME=VALUE; those and @VERSION@ (vorn's)
// also in the text of an expect-file. In the expected stdout
// and stderr, @HERE@ stands for the case's folder as the program names it (under --wine: its
// drive Z: path, with backslashes), and @TOOLS@ for the build directory. Without a stderr section, standard error may hold only
// diagnostic lines ("WHERE: error: ..." or "WHERE: warning: ..."), whatever their text: the
// console transcript is on stdout, and a stray print to stderr still fails the case.
//
// With --check-agreement every case's script is first read by vorn --check in the prepared
// folder, which must change nothing there. A run that ends with a bad-instruction or
// unknown-command error must find the checker reporting an error on that same line; a run
// that ends normally must check clean, unless a check section gives the expected findings
// (a case that shows a trap on purpose). Cases that run --check themselves are left alone.
//
// The Windows build runs under Wine: --wine LOADER runs the exe through Wine's loader (with
// WINEDEBUG=-all, so Wine itself prints nothing), --windows-text expects standard output and
// error as the Windows build writes them to a file or pipe (every LF as CR LF; the letters ś
// and ć as their Windows-1250 bytes where the case asks for a UTF-8 locale, since Windows has
// none), and --port-dll NAME moves every model port setting to the stand-in port library
// NAME, which gets the setting in VORN_PORT_DLL_MODEL. --port-ssh COMMAND moves every model
// port setting to another machine, ssh:lab:model:..., reached by COMMAND (VORN_SSH). --on CONDITION (repeatable; --wine
// sets windows, --port-dll sets port-dll, --port-ssh sets port-ssh) names what holds for this run (--wine also gives
// every case three times its time limit, as a program starts slowly under Wine, and applies the case's
// windows-run replacements to its args, env, files (those copied in too) and expected text,
// so that a script running a Unix program runs a Windows one such as vornhelper instead); a
// case that says skip-on for one of them is reported as skipped with its reason: a line of
// the output and a count of its own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DiagnosticLines.h"

namespace fs = std::filesystem;

namespace {

struct FileSpec {
    std::string name;
    std::string content;
};

struct Case {
    std::string name;
    int line = 0;
    std::vector<std::string> args{"script.txt"};
    std::vector<std::string> env;
    std::vector<FileSpec> files;
    std::vector<std::pair<std::string, std::string>> copies;
    std::string stdinText;
    std::optional<std::string> stdoutText;
    std::optional<std::string> stderrText;
    std::optional<std::string> checkText;
    int exitCode = 0;
    std::vector<FileSpec> expectFiles;
    std::vector<std::string> expectNoFiles;
    std::vector<std::string> expectSomeFiles;
    // A signal is sent at an event, never after a time: once a file appears, or once vorn sleeps.
    int signalNumber = 0;
    std::string signalAfterFile;
    bool signalWhenSleeping = false;
    int timeoutSeconds = 10;
    std::vector<std::pair<std::string, std::string>> skipOn;  // condition, reason
    bool keepModel = false;
    std::vector<std::pair<std::string, std::string>> windowsRun;  // from, to
};

// How this run starts the program and reads its output.
struct RunSetup {
    std::string vorn;
    std::string tools;       // the build directory, for @TOOLS@ in expected texts
    std::string wineLoader;  // empty: run vorn itself
    bool windowsText = false;
    std::string portDll;     // empty: model ports stay as they are
    std::string portSsh;     // empty: model ports stay on this machine
    std::vector<std::string> conditions;
    int timeoutScale = 1;    // Wine starts a program slowly
};

std::string unescape(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            r.push_back(s[i]);
            continue;
        }
        char c = s[++i];
        switch (c) {
            case 't': r.push_back('\t'); break;
            case 'r': r.push_back('\r'); break;
            case 'n': r.push_back('\n'); break;
            case 'b': r.push_back('\b'); break;
            case 'e': r.push_back('\x1b'); break;
            case '0': r.push_back('\0'); break;
            case '\\': r.push_back('\\'); break;
            case 'x':
                if (i + 2 < s.size() + 0 && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                    r.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                } else {
                    r += "\\x";
                }
                break;
            default:
                r.push_back('\\');
                r.push_back(c);
        }
    }
    return r;
}

std::string fromHex(const std::string& text) {
    std::string r;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        r.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return r;
}

std::string visible(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        if (c == '\n') r += "\\n\n";
        else if (c == '\t') r += "\\t";
        else if (c == '\r') r += "\\r";
        else if (c == '\\') r += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            r += buf;
        } else r.push_back(static_cast<char>(c));
    }
    return r;
}

std::vector<std::string> splitWords(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::vector<std::pair<std::string, std::string>> substitutions;  // @NAME@ -> value, from --var

std::string substitute(std::string s, const std::string& tools, const std::string& src) {
    std::vector<std::pair<std::string, std::string>> all{{"@TOOLS@", tools}, {"@SRC@", src}, {"@VERSION@", VORN_VERSION}};
    all.insert(all.end(), substitutions.begin(), substitutions.end());
    for (const auto& [key, value] : all) {
        std::size_t at;
        while ((at = s.find(key)) != std::string::npos) s.replace(at, key.size(), value);
    }
    return s;
}

int signalByName(const std::string& name) {
    if (name == "TERM") return SIGTERM;
    if (name == "INT") return SIGINT;
    if (name == "HUP") return SIGHUP;
    return 0;
}

bool parseCases(const std::string& path, const std::string& tools, std::vector<Case>& cases, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string src = fs::absolute(path).parent_path().string();
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);

    Case* current = nullptr;
    for (std::size_t i = 0; i < lines.size();) {
        const std::string& line = lines[i];
        if (line.rfind("=== ", 0) == 0) {
            cases.emplace_back();
            current = &cases.back();
            current->name = trim(line.substr(4));
            current->line = static_cast<int>(i + 1);
            ++i;
            continue;
        }
        if (line.rfind("--- ", 0) != 0) {
            if (current == nullptr || trim(line).empty() || line[0] == '#') {
                ++i;
                continue;
            }
            error = path + ":" + std::to_string(i + 1) + ": text outside a section";
            return false;
        }
        if (current == nullptr) {
            error = path + ":" + std::to_string(i + 1) + ": section before the first case";
            return false;
        }
        std::string header = line.substr(4);
        std::string key = header;
        std::string value;
        std::size_t colon = header.find(':');
        std::size_t blank = header.find(' ');
        if (colon != std::string::npos && (blank == std::string::npos || colon < blank)) {
            key = header.substr(0, colon);
            value = trim(header.substr(colon + 1));
        } else if (blank != std::string::npos) {
            key = header.substr(0, blank);
            value = trim(header.substr(blank + 1));
        }
        ++i;
        // Single-line settings.
        if (key == "args") {
            current->args.clear();
            for (const std::string& w : splitWords(value)) current->args.push_back(substitute(w, tools, src));
            continue;
        }
        if (key == "env") {
            current->env.push_back(substitute(value, tools, src));
            continue;
        }
        if (key == "copy") {
            std::vector<std::string> w = splitWords(value);
            if (w.size() != 2) {
                error = path + ":" + std::to_string(i) + ": copy needs a path and a name";
                return false;
            }
            current->copies.emplace_back(substitute(w[0], tools, src), w[1]);
            continue;
        }
        if (key == "exit") {
            current->exitCode = std::stoi(value);
            continue;
        }
        if (key == "keep-model") {
            current->keepModel = true;
            continue;
        }
        if (key == "windows-run") {
            const std::size_t arrow = value.find(" => ");
            if (arrow == std::string::npos || trim(value.substr(0, arrow)).empty()) {
                error = path + ":" + std::to_string(i) + ": windows-run needs FROM => TO";
                return false;
            }
            current->windowsRun.emplace_back(trim(value.substr(0, arrow)), trim(value.substr(arrow + 4)));
            continue;
        }
        if (key == "skip-on") {
            std::size_t cut = value.find(' ');
            current->skipOn.emplace_back(value.substr(0, cut), cut == std::string::npos ? "" : trim(value.substr(cut)));
            continue;
        }
        if (key == "expect-some-file") {
            current->expectSomeFiles.push_back(value);
            continue;
        }
        if (key == "expect-no-file") {
            current->expectNoFiles.push_back(value);
            continue;
        }
        if (key == "timeout") {
            current->timeoutSeconds = std::stoi(value);
            continue;
        }
        if (key == "signal") {
            std::vector<std::string> w = splitWords(value);
            current->signalNumber = w.empty() ? 0 : signalByName(w[0]);
            if (current->signalNumber == 0) {
                error = path + ":" + std::to_string(i) + ": unknown signal";
                return false;
            }
            if (w.size() == 3 && w[1] == "after") {
                current->signalAfterFile = w[2];
            } else if (w.size() == 2 && w[1] == "when-sleeping") {
                current->signalWhenSleeping = true;
            } else {
                error = path + ":" + std::to_string(i) + ": a signal needs its event: 'after NAME' or 'when-sleeping'";
                return false;
            }
            continue;
        }
        // Sections.
        bool noeol = false;
        std::vector<std::string> words = splitWords(value);
        if (!words.empty() && words.back() == "noeol") {
            noeol = true;
            words.pop_back();
        }
        std::string name = words.empty() ? "" : words[0];
        std::string body;
        std::size_t first = i;
        while (i < lines.size() && lines[i].rfind("--- ", 0) != 0 && lines[i].rfind("=== ", 0) != 0) {
            body += lines[i];
            body += '\n';
            ++i;
        }
        // Blank lines that only separate cases belong to no section.
        if (lines.size() > first && i > first && (i == lines.size() || lines[i].rfind("=== ", 0) == 0)) {
            while (body.size() >= 2 && body[body.size() - 1] == '\n' && body[body.size() - 2] == '\n') body.pop_back();
        }
        bool hex = key == "file-hex" || key == "expect-file-hex";
        std::string content;
        if (hex) {
            content = fromHex(body);
        } else {
            if (noeol && !body.empty()) body.pop_back();
            content = unescape(body);
        }
        if (key == "file" || key == "file-hex") {
            current->files.push_back({name, content});
        } else if (key == "expect-file" || key == "expect-file-hex") {
            current->expectFiles.push_back({name, hex ? content : substitute(content, tools, src)});
        } else if (key == "stdout") {
            current->stdoutText = content;
        } else if (key == "stderr") {
            current->stderrText = content;
        } else if (key == "check") {
            current->checkText = content;
        } else if (key == "stdin") {
            current->stdinText = content;
        } else {
            error = path + ":" + std::to_string(first) + ": unknown section '" + key + "'";
            return false;
        }
    }
    return true;
}

bool readFile(const fs::path& p, std::string& content) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    content = s.str();
    return true;
}

bool writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::size_t n = 0;
    while (n < expected.size() && n < actual.size() && expected[n] == actual[n]) ++n;
    std::size_t lineStart = expected.rfind('\n', n == 0 ? 0 : n - 1);
    lineStart = (lineStart == std::string::npos || n == 0) ? 0 : lineStart + 1;
    std::ostringstream s;
    s << "    first difference at byte " << n << "\n";
    s << "    expected: " << visible(expected.substr(lineStart, n - lineStart + 60)) << "\n";
    s << "    actual:   " << visible(actual.substr(lineStart, n - lineStart + 60)) << "\n";
    return s.str();
}

struct RunResult {
    std::string out;
    std::string err;
    int exitCode = -1;
    bool timedOut = false;
    bool signalled = false;  // the case's signal went out (its event came)
};

// Whether the process waits in a sleep of its own: its system call, as the kernel shows it.
bool inSleep(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(in >> number)) return false;  // "running", or gone
    return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

// The case's arguments and environment with every model port moved to the stand-in library.
void moveModelToDll(const std::string& dll, std::vector<std::string>& args, std::vector<std::string>& env) {
    auto isModel = [](const std::string& v) { return v.rfind("model:", 0) == 0; };
    std::string model;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size() && isModel(args[i + 1])) {
            model = args[i + 1];
            args[i + 1] = "dll:" + dll;
        } else if (args[i].rfind("--port=", 0) == 0 && isModel(args[i].substr(7))) {
            model = args[i].substr(7);
            args[i] = "--port=dll:" + dll;
        }
    }
    for (std::string& e : env) {
        if (e.rfind("VORN_PORT=", 0) == 0 && isModel(e.substr(10))) {
            if (model.empty()) model = e.substr(10);
            e = "VORN_PORT=dll:" + dll;
        }
    }
    if (!model.empty()) env.push_back("VORN_PORT_DLL_MODEL=" + model);
}

void moveModelToSsh(const std::string& ssh, std::vector<std::string>& args, std::vector<std::string>& env) {
    auto isModel = [](const std::string& v) { return v.rfind("model:", 0) == 0; };
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size() && isModel(args[i + 1])) {
            args[i + 1] = "ssh:lab:" + args[i + 1];
        } else if (args[i].rfind("--port=", 0) == 0 && isModel(args[i].substr(7))) {
            args[i] = "--port=ssh:lab:" + args[i].substr(7);
        }
    }
    for (std::string& e : env) {
        if (e.rfind("VORN_PORT=", 0) == 0 && isModel(e.substr(10))) e = "VORN_PORT=ssh:lab:" + e.substr(10);
    }
    env.push_back("VORN_SSH=" + ssh);
}

RunResult runVorn(const RunSetup& setup, const Case& c, const fs::path& dir) {
    std::vector<std::string> args = c.args;
    std::vector<std::string> env = c.env;
    if (!setup.portDll.empty() && !c.keepModel) moveModelToDll(setup.portDll, args, env);
    if (!setup.portSsh.empty() && !c.keepModel) moveModelToSsh(setup.portSsh, args, env);
    if (!setup.wineLoader.empty()) env.push_back("WINEDEBUG=-all");
    RunResult r;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        r.err = "pipe failed";
        return r;
    }
    fs::path stdinPath = dir / ".transcript-stdin";
    writeFile(stdinPath, c.stdinText);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(121);
        int in = open(stdinPath.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        if (!setup.wineLoader.empty()) argv.push_back(const_cast<char*>(setup.wineLoader.c_str()));
        argv.push_back(const_cast<char*>(setup.vorn.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(122);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    auto start = std::chrono::steady_clock::now();
    const long limitMs = c.timeoutSeconds * 1000L * setup.timeoutScale;
    bool signalled = c.signalNumber == 0;
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (!signalled && (c.signalWhenSleeping ? inSleep(child) : fs::exists(dir / c.signalAfterFile))) {
            kill(child, c.signalNumber);
            signalled = true;
            r.signalled = true;
        }
        if (elapsed > limitMs) {
            kill(child, SIGKILL);
            r.timedOut = true;
            break;
        }
        int ready = poll(fds, 2, signalled ? 20 : 2);
        if (ready < 0 && errno != EINTR) break;
        for (auto& f : fds) {
            if (f.fd < 0 || (f.revents & (POLLIN | POLLHUP)) == 0) continue;
            char buf[65536];
            ssize_t n = read(f.fd, buf, sizeof buf);
            if (n <= 0) {
                close(f.fd);
                f.fd = -1;
                --open;
            } else {
                (f.fd == outPipe[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.exitCode = 128 + WTERMSIG(status);
    return r;
}

// The script a case runs: the first argument that is neither an option nor an option's value.
std::string scriptOf(const Case& c) {
    static const char* const kValued[] = {"--port", "--io-base", "--trace", "--la-clock", "--la-vcd"};
    for (std::size_t i = 0; i < c.args.size(); ++i) {
        const std::string& a = c.args[i];
        if (a == "--") return i + 1 < c.args.size() ? c.args[i + 1] : "vorn.txt";
        if (a.empty() || a[0] != '-') return a;
        for (const char* v : kValued) {
            if (a == v) ++i;
        }
    }
    return "vorn.txt";
}

// Names and sizes of the files in a folder, to see that the checker wrote nothing.
std::string listing(const fs::path& dir) {
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().filename() == ".transcript-stdin") continue;
        entries.push_back(e.path().string() + " " + (e.is_regular_file() ? std::to_string(e.file_size()) : "dir"));
    }
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& e : entries) text += e + "\n";
    return text;
}

struct CheckRun {
    bool done = false;
    std::string script;
    RunResult result;
};

CheckRun checkBeforeRun(const RunSetup& setup, const Case& c, const fs::path& dir, std::ostringstream& problems) {
    CheckRun run;
    for (const std::string& a : c.args) {
        if (a == "--check") return run;
    }
    run.script = scriptOf(c);
    if (!fs::exists(dir / run.script)) return run;
    Case check = c;
    check.args = {"--check", "--", run.script};
    check.stdinText.clear();
    check.signalNumber = 0;
    const std::string before = listing(dir);
    run.result = runVorn(setup, check, dir);
    fs::remove(dir / ".transcript-stdin");
    run.done = true;
    if (listing(dir) != before) problems << "    vorn --check changed the folder\n";
    if (run.result.exitCode != 0 && run.result.exitCode != 1) {
        problems << "    vorn --check exit code " << run.result.exitCode << "\n";
    }
    return run;
}

// The line number of the last "SCRIPT:N: error:" line of a run's stderr, 0 when none.
int fatalLine(const std::string& err, const std::string& script) {
    const std::string head = script + ":";
    int line = 0;
    std::istringstream in(err);
    std::string l;
    while (std::getline(in, l)) {
        if (l.rfind(head, 0) != 0) continue;
        const std::size_t colon = l.find(':', head.size());
        if (colon == std::string::npos || l.compare(colon, 9, ": error: ") != 0) continue;
        line = std::atoi(l.substr(head.size(), colon - head.size()).c_str());
    }
    return line;
}

void compareCheck(const Case& c, const CheckRun& check, const RunResult& r, std::ostringstream& problems) {
    if (!check.done) return;
    const std::string& found = check.result.err;
    if (c.checkText) {
        if (*c.checkText != found) {
            problems << "    vorn --check stderr differs\n" << firstDifference(*c.checkText, found);
            problems << "    --- whole actual vorn --check stderr ---\n" << visible(found) << "\n";
        }
        return;
    }
    const bool badInstruction = r.out.find("Bledna instrukcja w uruchomionym skrypcie") != std::string::npos ||
                                r.out.find("Komenda nieznana!") != std::string::npos;
    if (r.exitCode == 255 && badInstruction) {
        const int line = fatalLine(r.err, check.script);
        // "SCRIPT:LINE: error: " or, with the column, "SCRIPT:LINE:COLUMN: error: ".
        std::string name;
        for (char ch : check.script) {
            if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) name += '\\';
            name += ch;
        }
        const std::regex expected("(^|\n)" + name + ":" + std::to_string(line) + "(:[0-9]+)?: error: ");
        if (line == 0 || !std::regex_search(found, expected)) {
            problems << "    the run ends with an error on line " << line
                     << " and vorn --check reports none there:\n" << visible(found) << "\n";
        }
    } else if (r.exitCode == 0 && !found.empty()) {
        problems << "    the run ends normally and vorn --check reports:\n" << visible(found) << "\n";
    }
}

// Whether the case's environment asks for a UTF-8 locale: on Linux the messages' ś and ć are
// then UTF-8; the Windows build always writes their Windows-1250 bytes.
bool asksForUtf8(const Case& c) {
    for (std::string e : c.env) {
        if (e.rfind("LC_ALL=", 0) != 0 && e.rfind("LC_CTYPE=", 0) != 0 && e.rfind("LANG=", 0) != 0) continue;
        for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (e.find("utf-8") != std::string::npos || e.find("utf8") != std::string::npos) return true;
    }
    return false;
}

std::string asWindowsText(const std::string& text, bool utf8Letters) {
    std::string r;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (utf8Letters && text.compare(i, 2, "\xC5\x9B") == 0) {
            r.push_back('\x9C');  // ś
            ++i;
        } else if (utf8Letters && text.compare(i, 2, "\xC4\x87") == 0) {
            r.push_back('\xE6');  // ć
            ++i;
        } else {
            if (text[i] == '\n') r.push_back('\r');
            r.push_back(text[i]);
        }
    }
    return r;
}

// The case as it runs under Wine: where its script starts a Unix program, the Windows one
// its windows-run lines name, in everything the program's name shows in.
Case forWindows(const Case& c) {
    Case w = c;
    auto apply = [&c](std::string& text) {
        for (const auto& [from, to] : c.windowsRun) {
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
                text.replace(at, from.size(), to);
            }
        }
    };
    for (std::string& a : w.args) apply(a);
    for (std::string& e : w.env) apply(e);
    // A file copied in, such as an example script, becomes a file of the case with its text
    // replaced; one that cannot be read stays a copy, which then reports it.
    w.copies.clear();
    for (const auto& [from, name] : c.copies) {
        std::string content;
        if (readFile(from, content)) w.files.push_back({name, content});
        else w.copies.emplace_back(from, name);
    }
    for (FileSpec& f : w.files) apply(f.content);
    for (std::optional<std::string>* t : {&w.stdoutText, &w.stderrText, &w.checkText}) {
        if (*t) apply(**t);
    }
    return w;
}

// The marks of Wine's own faults on a loaded machine, which vorn.exe never makes itself: the
// exe never started (exit 1 and no output, or only the message of Wine's loader that it could
// not start the file); Wine's client library lost its server ("wine client error:" on
// stderr); Wine could not start a program the script runs, though it is there (CreateProcess
// failing with an I/O error, where the case expects no failed start). What the run showed, or
// empty for a run with none of them.
std::string wineFault(const Case& c, const RunResult& r) {
    if (r.timedOut) return "";
    if (r.exitCode == 1 && r.err.empty() &&
        (r.out.empty() || r.out.rfind("Application could not be started, or no application associated with the specified file.", 0) == 0)) {
        return r.out.empty() ? "Wine did not start vorn.exe, exit 1, no output" : "Wine did not start vorn.exe, only its loader's message";
    }
    std::istringstream lines(r.err);
    std::string line;
    const std::string failedStart = ": error: Blad podczas wykonywania instrukcji: ";
    const std::string ioError = ": blad wejscia/wyjscia";
    const bool expected = c.stdoutText && c.stdoutText->find("Blad podczas wykonywania instrukcji") != std::string::npos;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("wine client error:", 0) == 0) return "Wine's own error: " + line;
        if (!expected && line.find(failedStart) != std::string::npos && line.size() > ioError.size() &&
            line.compare(line.size() - ioError.size(), ioError.size(), ioError) == 0) {
            return "Wine could not start the program: " + line;
        }
    }
    return "";
}

bool runCase(const RunSetup& setup, const Case& c, bool agreement, std::string& report) {
    // In TMPDIR when it is set, so a run can keep its folders to itself.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vorn-transcript-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        report = "    cannot make a temporary directory\n";
        return false;
    }
    fs::path dir(made);
    auto fillFolder = [&]() {
        for (const FileSpec& f : c.files) writeFile(dir / f.name, f.content);
        for (const auto& [from, name] : c.copies) {
            std::string content;
            if (!readFile(from, content)) {
                report = "    cannot read " + from + "\n";
                return false;
            }
            writeFile(dir / name, content);
        }
        return true;
    };
    if (!fillFolder()) return false;
    if (c.signalWhenSleeping && !setup.wineLoader.empty()) {
        report = "    a sleep of vorn's own shows no sign under Wine: the case needs skip-on: windows\n";
        return false;
    }
    std::ostringstream problems;
    CheckRun check;
    if (agreement) check = checkBeforeRun(setup, c, dir, problems);
    RunResult r = runVorn(setup, c, dir);
    // A run that shows one of Wine's own faults (wineFault) is made once more in a folder
    // filled afresh, and says so in the test's output; a second such end fails the case.
    const std::string fault = setup.wineLoader.empty() ? "" : wineFault(c, r);
    if (!fault.empty()) {
        std::cout << "retry " << c.name << " (" << visible(fault) << "; a known fault of Wine under load)" << std::endl;
        fs::remove_all(dir);
        fs::create_directory(dir);
        if (!fillFolder()) return false;
        r = runVorn(setup, c, dir);
    }
    fs::remove(dir / ".transcript-stdin");
    compareCheck(c, check, r, problems);
    if (r.timedOut) problems << "    timed out after " << c.timeoutSeconds * setup.timeoutScale << " s\n";
    if (c.signalNumber != 0 && !r.signalled) {
        problems << "    the signal's event never came ("
                 << (c.signalWhenSleeping ? "vorn never slept" : "no file " + c.signalAfterFile) << ")\n";
    }
    std::string here = dir.string();
    if (!setup.wineLoader.empty()) {
        std::replace(here.begin(), here.end(), '/', '\\');
        here = "Z:" + here;
    }
    auto placed = [&](std::optional<std::string> text) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"@HERE@", here}, {"@TOOLS@", setup.tools}}) {
            for (std::size_t at = text ? text->find(key) : std::string::npos; at != std::string::npos;
                 at = text->find(key, at + value.size()))
                text->replace(at, key.size(), value);
        }
        return text;
    };
    std::optional<std::string> expected = placed(c.stdoutText);
    if (expected && setup.windowsText) expected = asWindowsText(*expected, asksForUtf8(c));
    if (expected && *expected != r.out) {
        problems << "    stdout differs\n" << firstDifference(*expected, r.out);
        problems << "    --- whole actual stdout ---\n" << visible(r.out) << "\n";
        // The diagnostics say why, when the case does not compare them itself.
        if (!c.stderrText && !r.err.empty()) problems << "    --- its stderr ---\n" << visible(r.err) << "\n";
    }
    std::optional<std::string> expectedErr = placed(c.stderrText);
    if (expectedErr && setup.windowsText) expectedErr = asWindowsText(*expectedErr, asksForUtf8(c));
    if (expectedErr && *expectedErr != r.err) {
        problems << "    stderr differs\n" << firstDifference(*expectedErr, r.err);
        problems << "    --- whole actual stderr ---\n" << visible(r.err) << "\n";
    }
    if (!c.stderrText) {
        std::string stray = vorn::test::nonDiagnosticLines(r.err);
        if (!stray.empty()) problems << "    stderr holds more than diagnostics: " << visible(stray) << "\n";
    }
    if (r.exitCode != c.exitCode) problems << "    exit code " << r.exitCode << ", expected " << c.exitCode << "\n";
    for (const FileSpec& f : c.expectFiles) {
        std::string actual;
        if (!readFile(dir / f.name, actual)) {
            problems << "    file " << f.name << " missing\n";
        } else if (actual != f.content) {
            problems << "    file " << f.name << " differs (" << actual.size() << " bytes, expected " << f.content.size()
                     << ")\n"
                     << firstDifference(f.content, actual);
        }
    }
    for (const std::string& name : c.expectSomeFiles) {
        if (!fs::exists(dir / name)) problems << "    file " << name << " missing\n";
    }
    for (const std::string& name : c.expectNoFiles) {
        if (fs::exists(dir / name)) problems << "    file " << name << " should not exist\n";
    }
    report = problems.str();
    if (report.empty()) {
        fs::remove_all(dir);
        return true;
    }
    report += "    (left in " + dir.string() + ")\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    RunSetup setup;
    std::string tools = ".";
    std::vector<std::string> files;
    bool agreement = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool value = i + 1 < argc;
        if (a == "--check-agreement") agreement = true;
        else if (a == "--vorn" && value) setup.vorn = argv[++i];
        else if (a == "--tools-dir" && value) tools = argv[++i];
        else if (a == "--wine" && value) {
            setup.wineLoader = argv[++i];
            setup.conditions.push_back("windows");
            setup.timeoutScale = 3;
        } else if (a == "--windows-text") setup.windowsText = true;
        else if (a == "--port-dll" && value) {
            setup.portDll = argv[++i];
            setup.conditions.push_back("port-dll");
        } else if (a == "--port-ssh" && value) {
            setup.portSsh = argv[++i];
            setup.conditions.push_back("port-ssh");
        } else if (a == "--on" && value) setup.conditions.push_back(argv[++i]);
        else if (a == "--var" && value) {
            std::string v = argv[++i];
            std::size_t eq = v.find('=');
            if (eq == std::string::npos) {
                std::cerr << "--var needs NAME=VALUE\n";
                return 2;
            }
            substitutions.emplace_back("@" + v.substr(0, eq) + "@", v.substr(eq + 1));
        } else files.push_back(a);
    }
    if (setup.vorn.empty() || files.empty()) {
        std::cerr << "usage: transcript_runner --vorn PATH [--tools-dir DIR] [--check-agreement] [--wine LOADER]\n"
                     "         [--windows-text] [--port-dll NAME] [--port-ssh COMMAND] [--on CONDITION]... [--var NAME=VALUE]... CASEFILE...\n";
        return 2;
    }
    setup.vorn = fs::absolute(setup.vorn).string();
    tools = fs::absolute(tools).string();
    setup.tools = tools;
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (const std::string& file : files) {
        std::vector<Case> cases;
        std::string error;
        if (!parseCases(file, tools, cases, error)) {
            std::cout << "FAIL " << file << ": " << error << "\n";
            ++failed;
            continue;
        }
        for (const Case& c : cases) {
            std::string why;
            for (const auto& [condition, reason] : c.skipOn) {
                for (const std::string& holds : setup.conditions) {
                    if (condition == holds && why.empty()) why = condition + ": " + reason;
                }
            }
            if (!why.empty()) {
                ++skipped;
                std::cout << "skip " << c.name << " (" << why << ")\n";
                continue;
            }
            std::string report;
            const bool windows = !setup.wineLoader.empty() && !c.windowsRun.empty();
            if (runCase(setup, windows ? forWindows(c) : c, agreement, report)) {
                ++passed;
                std::cout << "ok   " << c.name << "\n";
            } else {
                ++failed;
                std::cout << "FAIL " << c.name << " (" << file << ":" << c.line << ")\n" << report;
            }
        }
    }
    std::cout << passed << " passed, " << failed << " failed";
    if (skipped != 0) std::cout << ", " << skipped << " skipped";
    std::cout << "\n";
    // A file without a single case proved nothing; cases skipped each say why above.
    if (passed == 0 && failed == 0 && skipped == 0) return 1;
    return failed == 0 ? 0 : 1;
}
