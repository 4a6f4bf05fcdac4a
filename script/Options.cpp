// The option table and its reading with getopt_long. Options are taken anywhere on the line;
// a leading '-' in the short options hands every other word back in its place (1), so the
// first of them is the script whatever POSIXLY_CORRECT says, and "--" ends the options.
#include "script/Options.h"

#include <getopt.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "board/ReplayPort.h"
#include "board/model/ModelOptions.h"
#include "board/ports/PortAccess.h"
#include "board/remote/SshCommand.h"
#include "common/About.h"
#include "platform/Platform.h"

namespace vorn {
namespace {

bool parseHex32(const char* text, std::uint32_t& value) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 16);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull || text[0] == '-') return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// A yes/no environment variable: set and not "0" means yes.
bool envFlag(const char* value) { return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0; }

using Apply = bool (*)(Options&, const char* value, std::string& error);

struct OptionRow {
    const char* name;       // the long name, without "--"
    char shortName;         // 0: none
    const char* valueName;  // nullptr: the option takes no value
    const char* env;        // the environment variable it defaults to, or nullptr
    Apply apply;            // also applied to the environment's value; nullptr for a flag
    const char* help;       // lines of --help, '\n' between them
    bool Options::*flag = nullptr;  // a flag sets this; its variable switches it with 1 or 0
};

bool applyRow(const OptionRow& row, Options& o, const char* v, std::string& error) {
    if (row.apply != nullptr) return row.apply(o, v, error);
    o.*(row.flag) = v == nullptr || envFlag(v);
    return true;
}

bool applyPort(Options& o, const char* v, std::string& error) {
    o.port.spec = v;
    o.port.remote = remote::isRemoteSpec(o.port.spec);
    if (o.port.remote) {
        remote::RemoteTarget target;
        return remote::parseRemoteTarget(o.port.spec, target, error);
    }
    // A recording that cannot be played back is told now, with its line.
    if (isReplaySpec(o.port.spec)) return checkReplaySpec(o.port.spec, error);
    if (!isModelSpec(o.port.spec)) return true;  // a device is opened, and judged, at its first use
    // A mistyped model setting is told now, with the valid words, not at the first board access.
    ModelOptions model;
    return parseModelSpec(o.port.spec, model, error);
}
bool applyIoBase(Options& o, const char* v, std::string& error) {
    if (parseHex32(v, o.port.ioBase)) return true;
    error = std::string("zla wartosc ") + v + " (liczba szesnastkowa, np. 378)";
    return false;
}
bool applyEcrBase(Options& o, const char* v, std::string& error) {
    if (parseHex32(v, o.port.ecpBase) && o.port.ecpBase <= 0xFFFFu - (kEcpSpan - 1)) return true;
    o.port.ecpBase = kNoEcpBase;
    error = std::string("zla wartosc ") + v + " (adres szesnastkowy drugiego zakresu portu, np. 778)";
    return false;
}
bool applyRemoteVorn(Options& o, const char* v, std::string& error) {
    if (*v == '\0') {
        error = "pusta nazwa programu";
        return false;
    }
    o.port.remoteVorn = v;
    return true;
}
bool applyServePort(Options& o, const char* v, std::string&) {
    o.servePort = true;
    o.servedSpec = v;
    return true;
}
bool applyTrace(Options& o, const char* v, std::string&) {
    o.port.tracePath = v;
    return true;
}
bool applyLaClock(Options& o, const char* v, std::string& error) {
    if (parseSampleClock(v, o.laVcd.sampleClockHz)) return true;
    error = std::string("zla wartosc ") + v + " (czestotliwosc w Hz, np. 50000000 lub 50M)";
    return false;
}
bool applyLaVcd(Options& o, const char* v, std::string& error) {
    if (parseVcdForm(v, o.laVcd.form)) return true;
    error = std::string("zla wartosc ") + v + " (bus lub bits)";
    return false;
}

bool applyJunit(Options& o, const char* v, std::string&) {
    o.junit = v;
    return true;
}
bool applyColour(Options& o, const char* v, std::string& error) {
    const std::string when = v;
    if (when == "auto") o.colour = Options::Colour::Auto;
    else if (when == "always") o.colour = Options::Colour::Always;
    else if (when == "never") o.colour = Options::Colour::Never;
    else {
        error = "zla wartosc " + when + " (auto, always lub never)";
        return false;
    }
    return true;
}
bool applyLine(Options& o, const char* v, std::string&) {
    o.lines.emplace_back(v);
    return true;
}

// One row per option; --help lists them in this order.
const auto kOptions = std::to_array<OptionRow>({
    {"port", 0, "SPEC", "VORN_PORT", applyPort,
     "the parallel port: @PORT@,\n"
     "or the board model: model:xsv300, model:xsv800 or\n"
     "model:xsb, each with ,FAULT... (see vorn(1)),\n"
     "a recording played back: replay:FILE, or\n"
     "ssh:[USER@]HOST[:SPEC] for SPEC on another machine"},
    {"remote-vorn", 0, "PATH", "VORN_REMOTE_VORN", applyRemoteVorn,
     "the program that serves an ssh: port on the board's\n"
     "machine (default vorn, found on its PATH)"},
    {"serve-port", 0, "SPEC", nullptr, applyServePort,
     "serve the local port SPEC (empty: the default one)\n"
     "to a vorn on another machine over standard input\n"
     "and output; what ssh: runs on the board's machine"},
    {"io-base", 0, "HEX", "VORN_IO_BASE", applyIoBase, "I/O base of port instructions, eppmode bit 3 (378)"},
    {"ecr-base", 0, "HEX", "VORN_ECR_BASE", applyEcrBase,
     "the port's second I/O range (ECP, its ECR at +2), for\n"
     "port instructions and port libraries: the port is\n"
     "switched to EPP and back (Linux: found by itself)"},
    {"trace", 0, "FILE", "VORN_TRACE", applyTrace, "record every port register access in FILE"},
    {"la-clock", 0, "HZ", "VORN_LA_CLOCK", applyLaClock,
     "the analyzer's sample clock for la_read NAME.vcd\n"
     "(k, M, G allowed; default: one time unit a sample)"},
    {"la-vcd", 0, "FORM", "VORN_LA_VCD", applyLaVcd,
     "bus: the data bus as a vector beside one signal\n"
     "per bit (default); bits: 1-bit signals only, for\n"
     "libsigrok 0.5 (sigrok-cli, PulseView of Debian 12)"},
    {"execute", 'e', "LINE", nullptr, applyLine,
     "run LINE as a script line (repeatable; the lines\n"
     "are the script, named -e in messages: -e:2 is the\n"
     "second; labels and jumps work among them)"},
    {"batch", 0, nullptr, "VORN_BATCH", nullptr,
     "never wait for a key (end of the default script,\n"
     "waitforkey, after an error)", &Options::batch},
    {"strict", 0, nullptr, "VORN_STRICT", nullptr,
     "exit 1, not 0, when a check failed (a filecomp\n"
     "difference, a timeout, a run program that failed,\n"
     "a warning), with a summary on stderr", &Options::strict},
    {"junit", 0, "FILE", "VORN_JUNIT", applyJunit,
     "write a JUnit XML report to FILE: a test case for\n"
     "each check (filecomp, waitbit, config, I2C, any\n"
     "command that warned), whole at every end"},
    {"color", 0, "WHEN", nullptr, applyColour,
     "error/warning on stderr in colour: auto (on a\n"
     "terminal, unless NO_COLOR is set), always, never"},
    {"check", 0, nullptr, nullptr, nullptr,
     "read every SCRIPT after the options and report its\n"
     "mistakes as SCRIPT:LINE: error/warning lines on\n"
     "stderr; runs nothing (exit 0 clean, 1 errors)", &Options::check},
    {"werror", 0, nullptr, nullptr, nullptr, "with --check: warnings count as errors", &Options::werror},
    {"help", 'h', nullptr, nullptr, nullptr, "show this text", &Options::help},
    {"list-ports", 0, nullptr, nullptr, nullptr,
     "list the parallel ports the system knows and what to\n"
     "pass to use one; exit 0 when one can be used, 1 when\n"
     "none can (saying why)", &Options::listPorts},
    {"version", 'V', nullptr, nullptr, nullptr, "show the version", &Options::version},
});

// Values come from the environment first; an option given on the command line wins.
void applyEnvironment(Options& o, const char* (*env)(const char*)) {
    for (const OptionRow& row : kOptions) {
        if (row.env == nullptr) continue;
        const char* v = env(row.env);
        if (v == nullptr || *v == '\0') continue;
        std::string error;
        if (!applyRow(row, o, v, error) && o.error.empty()) o.error = std::string(row.env) + ": " + error;
    }
}

}  // namespace

Options parseOptions(int argc, const char* const* argv, const char* (*env)(const char*)) {
    Options o;
    applyEnvironment(o, env);
    std::string environmentError = o.error;
    o.error.clear();

    std::array<option, kOptions.size() + 1> longOptions{};
    // "-": words that are no options come back in order as code 1; ":": a missing value is
    // told apart from an unknown option.
    std::string shortOptions = "-:";
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        const OptionRow& row = kOptions[i];
        longOptions[i] = {row.name, row.valueName != nullptr ? required_argument : no_argument, nullptr,
                          static_cast<int>(256 + i)};
        if (row.shortName != 0) {
            shortOptions += row.shortName;
            if (row.valueName != nullptr) shortOptions += ':';
        }
    }
    longOptions[kOptions.size()] = {nullptr, 0, nullptr, 0};

    // getopt keeps its state in globals: start afresh on every call, and say nothing itself.
    optind = 0;
    opterr = 0;
    char* const* args = const_cast<char* const*>(argv);
    std::vector<std::string> words;
    for (;;) {
        int c = getopt_long(argc, args, shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) break;
        if (c == 1) {
            words.emplace_back(optarg);
            continue;
        }
        if (c == '?' || c == ':') {
            const char* given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
            std::string shown = optopt != 0 && std::strncmp(given, "--", 2) != 0 ? std::string("-") + static_cast<char>(optopt)
                                                                                 : std::string(given);
            if (std::size_t eq = shown.find('='); eq != std::string::npos) shown.resize(eq);
            o.error = c == ':' ? "opcja " + shown + " wymaga wartosci" : "nieznana opcja " + shown;
            return o;
        }
        const OptionRow* row = nullptr;
        if (c >= 256 && static_cast<std::size_t>(c - 256) < kOptions.size()) {
            row = &kOptions[static_cast<std::size_t>(c - 256)];
        } else {
            for (const OptionRow& r : kOptions) {
                if (r.shortName == c) row = &r;
            }
        }
        if (row == nullptr) continue;
        std::string error;
        if (!applyRow(*row, o, optarg, error)) {
            o.error = std::string("opcja --") + row->name + ": " + error;
            return o;
        }
        if (o.help || o.version) return o;
        // The option wins over its environment variable, also over a bad value there.
        if (row->env != nullptr && environmentError.rfind(std::string(row->env) + ":", 0) == 0) environmentError.clear();
    }
    if (!environmentError.empty()) {
        o.error = environmentError;
        return o;
    }
    // The trace is emptied when it opens: naming the recording played back would lose it.
    if (isReplaySpec(o.port.spec) && !o.port.tracePath.empty() &&
        platform::namesSameFile(replayPath(o.port.spec).c_str(), o.port.tracePath.c_str())) {
        o.error = "opcja --trace: " + o.port.tracePath + " to nagranie odtwarzane przez --port " + o.port.spec +
                  ": zapis by je zastapil, podaj inny plik";
        return o;
    }
    if (o.werror && !o.check) {
        o.error = "opcja --werror dziala tylko z --check";
        return o;
    }
    // What follows "--" is words only.
    for (int i = optind; i < argc; ++i) words.emplace_back(argv[i]);
    if (!o.lines.empty()) {
        if (o.check) {
            o.error = "opcja -e nie dziala z --check";
        } else if (!words.empty()) {
            o.error = "podano -e i skrypt " + words.front() + " naraz: jedno albo drugie";
        } else {
            o.script = kLinesScript;
            o.defaultScript = false;
        }
        return o;
    }
    if (o.check) {
        o.checkScripts = std::move(words);
        if (o.checkScripts.empty()) o.error = "opcja --check wymaga nazwy skryptu";
        return o;
    }
    if (!words.empty()) {
        o.script = words.front();
        o.defaultScript = false;
        o.ignored.assign(words.begin() + 1, words.end());
    }
    return o;
}

bool colourWanted(const Options& options, bool stderrTakesColour, const char* (*env)(const char*)) {
    if (options.colour != Options::Colour::Auto) return options.colour == Options::Colour::Always;
    const char* noColour = env("NO_COLOR");
    return stderrTakesColour && (noColour == nullptr || *noColour == '\0');
}

std::string helpText() {
    std::string text =
        "Usage: vorn [OPTIONS] [SCRIPT]\n"
        "       vorn [OPTIONS] -e LINE [-e LINE]...\n"
        "       vorn --check [--werror] SCRIPT...\n"
        "Runs a script of board commands (default: vorn.txt, which ends with a key wait).\n"
        "Options may come anywhere, '--' ends them. The first other argument is the\n"
        "script ('-': read from standard input, kept in memory so jumps work, but a\n"
        "program that run starts cannot rewrite it); later arguments are ignored.\n"
        "\n"
        "Options:\n";
    for (const OptionRow& row : kOptions) {
        std::string head = "  ";
        head += row.shortName != 0 ? std::string("-") + row.shortName + ", " : std::string("    ");
        head += std::string("--") + row.name;
        if (row.valueName != nullptr) head += std::string(" ") + row.valueName;
        const char* h = row.help;
        bool first = true;
        while (*h != '\0') {
            const char* nl = std::strchr(h, '\n');
            std::size_t n = nl != nullptr ? static_cast<std::size_t>(nl - h) : std::strlen(h);
            std::string left = first ? head : std::string();
            if (left.size() < 22) left.resize(22, ' ');
            else if (first) left += ' ';
            std::string line(h, n);
            // What the port driver is differs between systems.
            if (std::size_t at = line.find("@PORT@"); at != std::string::npos) line.replace(at, 6, ports::portSpecHelp());
            text += left + line + "\n";
            h += n;
            if (*h == '\n') ++h;
            first = false;
        }
        if (row.env != nullptr) text += std::string(22, ' ') + "(env " + row.env + ")\n";
    }
    text +=
        "\n"
        "VORN_PROMGEN names the PROM file generator that config runs (default promgen,\n"
        "or, when PATH has no promgen, the vorn-promgen beside vorn or on PATH).\n"
        "Problems also go to stderr: SCRIPT:LINE: error: ... or SCRIPT:LINE: warning: ...\n"
        "(--check: SCRIPT:LINE:COLUMN: where the column is known).\n"
        "Exit codes: 0 script ended or exit command, 1 a check failed (--strict),\n";
    text += platform::fatalEndHelp();
    text += ", 2 bad option,\n";
    text += platform::outsideEndHelp();
    text +=
        ".\n"
        "With --check: 0 no errors, 1 errors (or warnings with --werror), 2 bad option.\n"
        "\n";
    text += bugReportLine();
    return text;
}

// Ours on stderr, so Polish like the rest there (--help itself is English).
const char* usageHint() { return "Uzycie: vorn [OPCJE] [SKRYPT]\nWiecej: vorn --help\n"; }

}  // namespace vorn
