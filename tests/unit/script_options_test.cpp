// The command line: GNU options anywhere, the environment they default to, and the
// usage errors that end the program with exit code 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "script/Options.h"

namespace vorn {
namespace {

// Feeds command lines and a made-up environment to parseOptions and compares the outcome as text.
// parse replaces this shared map and passes lookup to the parser, so a row never sees the
// variables of the row before it or the VORN_ variables of the machine. summary then turns the
// Options into one line that names only what departs from the defaults, which makes an unexpected
// extra setting show up as a mismatch too. The remaining tests cover the getopt state that lies
// outside this map, and the help text.
std::map<std::string, std::string> environment;
// An unset variable gives nullptr and one set to nothing gives an empty string, so the two stay
// distinct for the parser. The pointer leads into the map and holds only until the next parse
// replaces it.
const char* lookup(const char* name) {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
}

// Takes args by value because the program name is put in front: the rows list only what follows
// it, and the parser gets the usual argv layout with argc one higher than the row's length.
Options parse(std::vector<const char*> args, std::map<std::string, std::string> env = {}) {
    environment = std::move(env);
    args.insert(args.begin(), "vorn");
    return parseOptions(static_cast<int>(args.size()), args.data(), lookup);
}

// What a parse gave, as one comparable line.
std::string summary(const Options& o) {
    // An error hides everything else, then help, then version. A row that expects one of these
    // therefore says nothing about the other options of its command line.
    if (!o.error.empty()) return "error: " + o.error;
    if (o.help) return "help";
    if (o.version) return "version";
    std::string s = "script=" + o.script;
    if (o.defaultScript) s += " (default)";
    if (o.port.spec != "/dev/parport0") s += " port=" + o.port.spec;
    // Printed in decimal although the option is read as hex: 278 appears as io=632 and 3BC as
    // io=956. The default 378 is left out, even when it was given explicitly.
    if (o.port.ioBase != 0x378) s += " io=" + std::to_string(o.port.ioBase);
    if (!o.port.tracePath.empty()) s += " trace=" + o.port.tracePath;
    if (o.batch) s += " batch";
    if (o.strict) s += " strict";
    for (const std::string& a : o.ignored) s += " ignored=" + a;
    if (o.check) s += " check";
    if (o.werror) s += " werror";
    // With --check the script names land in this list and o.script keeps its default, which is why
    // those rows still begin with script=vorn.txt (default).
    for (const std::string& a : o.checkScripts) s += " checks=" + a;
    // An empty -e line is an entry of its own and shows as a bare line= at the end.
    for (const std::string& l : o.lines) s += " line=" + l;
    return s;
}

// One row: the words after the program name, the variables that are set, and the exact text
// summary must return. The name only labels a failure.
struct Case {
    const char* name;
    std::vector<const char*> args;
    std::map<std::string, std::string> env;
    const char* expected;
};

TEST(OptionsTest, TableOfCommandLines) {
    // Error rows hold the whole message, so a changed wording or a new board model in the list of
    // known ones must be changed here as well. Errors from a variable start with its name, those
    // from the command line with the option's.
    const Case cases[] = {
        {"nothing", {}, {}, "script=vorn.txt (default)"},
        {"a script", {"a.txt"}, {}, "script=a.txt"},
        {"value after a blank", {"--port", "model:xsb", "a.txt"}, {}, "script=a.txt port=model:xsb"},
        {"value after =", {"--port=model:xsv800,noepp", "a.txt"}, {}, "script=a.txt port=model:xsv800,noepp"},
        {"an unambiguous prefix", {"--stri", "a.txt"}, {}, "script=a.txt strict"},
        {"-- ends the options", {"--", "--batch"}, {}, "script=--batch"},
        {"options after the script still count", {"ver.txt", "--port", "model:xsv300", "--batch"}, {},
         "script=ver.txt port=model:xsv300 batch"},
        {"other words after the script are ignored", {"a.txt", "x", "--strict", "y"}, {},
         "script=a.txt strict ignored=x ignored=y"},
        {"-- ends the options anywhere", {"--batch", "a.txt", "--", "--strict", "-h"}, {},
         "script=a.txt batch ignored=--strict ignored=-h"},
        {"a value that looks like an option", {"--trace", "--batch", "a.txt"}, {}, "script=a.txt trace=--batch"},
        {"- is the script from standard input", {"-", "--batch"}, {}, "script=- batch"},
        {"io base", {"--io-base", "278", "a.txt"}, {}, "script=a.txt io=632"},
        {"trace", {"--trace=t.log", "a.txt"}, {}, "script=a.txt trace=t.log"},
        {"batch and strict", {"--batch", "--strict", "a.txt"}, {}, "script=a.txt batch strict"},
        {"-h", {"-h", "a.txt"}, {}, "help"},
        {"--help wins over a later bad option", {"--help", "--nope"}, {}, "help"},
        {"-V", {"-V"}, {}, "version"},
        {"--version", {"--version"}, {}, "version"},
        {"an unknown long option", {"--nope", "a.txt"}, {}, "error: nieznana opcja --nope"},
        {"an unknown long option with a value", {"--nope=1"}, {}, "error: nieznana opcja --nope"},
        {"an unknown short option", {"-x"}, {}, "error: nieznana opcja -x"},
        {"a flag given a value", {"--batch=1", "a.txt"}, {}, "error: nieznana opcja --batch"},
        {"a missing value", {"--trace"}, {}, "error: opcja --trace wymaga wartosci"},
        {"a bad io base", {"--io-base", "37G"}, {}, "error: opcja --io-base: zla wartosc 37G (liczba szesnastkowa, np. 378)"},
        {"a negative io base", {"--io-base=-1"}, {}, "error: opcja --io-base: zla wartosc -1 (liczba szesnastkowa, np. 378)"},
        {"a bad model name", {"--port", "model:xsv", "a.txt"}, {},
         "error: opcja --port: Nieznany model plyty 'xsv' (znane: xsv300, xsv800, xsb)"},
        {"a model fault word that needs a count", {"--port", "model:xsb,done-early"}, {},
         "error: opcja --port: Opcja modelu plyty 'done-early' wymaga liczby dziesietnej, np. done-early=1000"},
        {"a device path is not checked before its first use", {"--port", "/dev/nothing", "a.txt"}, {},
         "script=a.txt port=/dev/nothing"},
        {"the environment", {"a.txt"},
         {{"VORN_PORT", "model:xsb"}, {"VORN_IO_BASE", "3BC"}, {"VORN_TRACE", "t"}, {"VORN_BATCH", "1"}, {"VORN_STRICT", "1"}},
         "script=a.txt port=model:xsb io=956 trace=t batch strict"},
        {"0 and empty switch a flag off", {"a.txt"}, {{"VORN_BATCH", "0"}, {"VORN_STRICT", ""}}, "script=a.txt"},
        {"an option wins over its variable", {"--port", "model:xsv800", "a.txt"}, {{"VORN_PORT", "model:xsb"}},
         "script=a.txt port=model:xsv800"},
        {"an option wins over a bad variable", {"--io-base", "278", "a.txt"}, {{"VORN_IO_BASE", "zz"}}, "script=a.txt io=632"},
        {"--check takes every argument as a script", {"--check", "a.txt", "b.txt"}, {},
         "script=vorn.txt (default) check checks=a.txt checks=b.txt"},
        {"--check after the scripts", {"a.txt", "b.txt", "--check", "--werror"}, {},
         "script=vorn.txt (default) check werror checks=a.txt checks=b.txt"},
        {"--werror with --check", {"--werror", "--check", "--port", "model:xsb", "a.txt"}, {},
         "script=vorn.txt (default) port=model:xsb check werror checks=a.txt"},
        {"-e lines in order, no default script", {"-e", "ver", "--batch", "--execute=readbyte 0 F", "-e", ""}, {},
         "script=-e batch line=ver line=readbyte 0 F line="},
        {"-e with a script name", {"-e", "ver", "a.txt"}, {}, "error: podano -e i skrypt a.txt naraz: jedno albo drugie"},
        {"-e with --check", {"--check", "-e", "ver"}, {}, "error: opcja -e nie dziala z --check"},
        {"-e without its line", {"-e"}, {}, "error: opcja -e wymaga wartosci"},
        {"--check without a script", {"--check"}, {}, "error: opcja --check wymaga nazwy skryptu"},
        {"--werror without --check", {"--werror", "a.txt"}, {}, "error: opcja --werror dziala tylko z --check"},
        {"a bad variable", {"a.txt"}, {{"VORN_IO_BASE", "zz"}},
         "error: VORN_IO_BASE: zla wartosc zz (liczba szesnastkowa, np. 378)"},
        {"a bad model in the variable", {"a.txt"}, {{"VORN_PORT", "model:abc"}},
         "error: VORN_PORT: Nieznany model plyty 'abc' (znane: xsv300, xsv800, xsb)"},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_EQ(summary(parse(c.args, c.env)), c.expected) << c.name;
    }
}

TEST(OptionsTest, PosixlyCorrectDoesNotStopAtTheScript) {
    // getopt reads it from the real environment; a run meant for the model must not reach a board.
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // The result is kept in a variable so that POSIXLY_CORRECT is removed again before anything is
    // checked. With the variable obeyed, getopt would stop at a.txt and --port would not be read
    // as an option.
    const std::string got = summary(parse({"a.txt", "--port", "model:xsb"}));
    ::unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(got, "script=a.txt port=model:xsb");
}

TEST(OptionsTest, ParsingTwiceGivesTheSameResult) {
    // getopt keeps state between calls; each parse must start afresh.
    EXPECT_EQ(summary(parse({"--strict", "a.txt"})), "script=a.txt strict");
    // Shorter proof of a fresh start: a strict left over from the first call would appear in this
    // line, and a scan position left over would lose --batch or b.txt.
    EXPECT_EQ(summary(parse({"--batch", "b.txt"})), "script=b.txt batch");
}

TEST(OptionsTest, HelpListsEveryOptionWithItsVariable) {
    const std::string help = helpText();
    // rfind with position 0 can match only at the very start, so this tests the prefix without
    // searching the rest of the text.
    EXPECT_EQ(help.rfind("Usage: vorn [OPTIONS] [SCRIPT]\n", 0), 0u);
    for (const char* word : {"--port SPEC", "--io-base HEX", "--trace FILE", "--batch", "--strict", "-h, --help",
                             "-V, --version", "--check", "--werror", "(env VORN_PORT)", "(env VORN_BATCH)", "(env VORN_STRICT)"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    // The last line says where bugs go, after a blank line, as GNU programs do.
    const std::string report = "\n\nReport bugs to: ";
    const std::size_t at_report = help.rfind(report);
    ASSERT_NE(at_report, std::string::npos) << help;
    // The first newline after the report address must be the last character of the help: the
    // address takes one line, and nothing follows it, not even a blank line.
    EXPECT_EQ(help.find('\n', at_report + report.size()), help.size() - 1) << help;
    std::size_t at = 0;
    while (at < help.size()) {
        std::size_t nl = help.find('\n', at);
        // The width is counted in bytes without the newline, so a line of 80 passes and one of 81
        // fails.
        EXPECT_LE(nl - at, 80u) << help.substr(at, nl - at);
        at = nl + 1;
    }
}

}  // namespace
}  // namespace vorn
