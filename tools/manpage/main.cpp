// vorn-manpage: writes a program's man page at build time from what the program itself says
// (--help, --version) and from the README's sections, so the page cannot drift from either.
//   vorn-manpage --out FILE --name NAME --summary TEXT --program PATH
//                [--readme FILE... [--skip TITLE]...] [--see-also TEXT]
// The first --readme gives the description; each later one is a topic whose title becomes a
// section of its own.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Roff.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "vorn-manpage: %s\n", message.c_str());
    return 1;
}

// Standard output of `program argument`, or false when it could not run or did not end with 0.
bool capture(const std::string& program, const char* argument, std::string& out) {
    std::string command = "'";
    for (char c : program) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "' ";
    command += argument;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    return pclose(pipe) == 0;
}

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outPath, name, summary, program, seeAlso;
    std::vector<std::string> readmePaths;
    std::set<std::string> skip;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return fail("brak wartosci po " + arg);
        std::string value = argv[++i];
        if (arg == "--out") outPath = value;
        else if (arg == "--name") name = value;
        else if (arg == "--summary") summary = value;
        else if (arg == "--program") program = value;
        else if (arg == "--readme") readmePaths.push_back(value);
        else if (arg == "--skip") skip.insert(value);
        else if (arg == "--see-also") seeAlso = value;
        else return fail("nieznana opcja: " + arg);
    }
    if (outPath.empty() || name.empty() || summary.empty() || program.empty()) {
        return fail("wymagane: --out, --name, --summary, --program");
    }

    std::string help, version;
    if (!capture(program, "--help", help)) return fail("nie mozna uruchomic " + program + " --help");
    if (!capture(program, "--version", version)) return fail("nie mozna uruchomic " + program + " --version");
    version = version.substr(0, version.find('\n'));

    // The usage lines open the help text: "Usage: ..." and the lines aligned under it.
    std::istringstream helpLines(help);
    std::string line, synopsis, rest;
    bool inUsage = true;
    while (std::getline(helpLines, line)) {
        if (inUsage && line.rfind("Usage: ", 0) == 0) {
            synopsis += line.substr(7) + "\n";
        } else if (inUsage && !synopsis.empty() && line.rfind("       ", 0) == 0) {
            synopsis += line.substr(7) + "\n";
        } else {
            if (inUsage && line.empty()) {
                inUsage = false;
                continue;
            }
            inUsage = false;
            rest += line + "\n";
        }
    }
    if (synopsis.empty()) return fail(program + " --help nie zaczyna sie od \"Usage: \"");

    std::string page;
    page += ".\\\" Generated from " + name + " --help and the README by vorn-manpage; edit those.\n";
    page += ".TH " + upper(name) + " 1 \"\" \"" + manpage::escape(version) + "\" \"User Commands\"\n";
    page += ".nh\n";  // no hyphenation: option and file names stay whole
    page += ".SH NAME\n" + manpage::escape(name) + " \\- " + manpage::escape(summary) + "\n";
    page += ".SH SYNOPSIS\n" + manpage::literalBlock(synopsis);

    std::string readme;
    for (const std::string& path : readmePaths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return fail("nie mozna otworzyc " + path);
        std::string text(std::istreambuf_iterator<char>(in), {});
        if (!readme.empty() && text.rfind("# ", 0) == 0) text.insert(0, "#");
        readme += text;
    }
    const auto sections = manpage::splitSections(readme);
    if (!readme.empty()) page += ".SH DESCRIPTION\n" + manpage::markdownToRoff(sections.front().text);
    page += ".SH \"COMMAND LINE\"\n" + manpage::literalBlock(rest);
    for (std::size_t i = 1; i < sections.size(); ++i) {
        if (skip.count(sections[i].title) == 0) page += manpage::markdownToRoff(sections[i].text);
    }
    if (!seeAlso.empty()) page += ".SH \"SEE ALSO\"\n" + manpage::inlineMarkup(seeAlso) + "\n";

    // Written under a temporary name and renamed, so a failed run leaves no half page.
    const std::string temporary = outPath + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << page;
        if (!out.flush()) return fail("nie mozna zapisac " + temporary);
    }
    if (std::rename(temporary.c_str(), outPath.c_str()) != 0) return fail("nie mozna zapisac " + outPath);
    return 0;
}
