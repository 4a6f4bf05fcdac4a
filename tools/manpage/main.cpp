// vorn-manpage: writes a man page at build time from a Markdown document of docs/ and, for a
// program, the synopsis of its own --help, so the page cannot drift from either.
//   vorn-manpage --out FILE --name NAME --section N --summary TEXT --source FILE.md
//                --footer TEXT [--program PATH] [--define KEY=VALUE]...
// Documents the source includes are named relative to its folder.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "ManSource.h"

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

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    std::string outPath, program, sourcePath;
    manpage::PageHead head;
    std::map<std::string, std::string> defines;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return fail("brak wartosci po " + arg);
        std::string value = argv[++i];
        if (arg == "--out") outPath = value;
        else if (arg == "--name") head.name = value;
        else if (arg == "--section") head.section = value;
        else if (arg == "--summary") head.summary = value;
        else if (arg == "--footer") head.footer = value;
        else if (arg == "--program") program = value;
        else if (arg == "--source") sourcePath = value;
        else if (arg == "--define" && value.find('=') != std::string::npos) {
            defines[value.substr(0, value.find('='))] = value.substr(value.find('=') + 1);
        } else {
            return fail("nieznana opcja: " + arg);
        }
    }
    if (outPath.empty() || head.name.empty() || head.section.empty() || head.summary.empty() ||
        sourcePath.empty() || head.footer.empty()) {
        return fail("wymagane: --out, --name, --section, --summary, --source, --footer");
    }
    head.manual = head.section == "5" ? "File Formats" : "User Commands";

    if (!program.empty()) {
        std::string help;
        if (!capture(program, "--help", help)) return fail("nie mozna uruchomic " + program + " --help");
        head.synopsis = manpage::synopsisFromHelp(help, head.name);
        if (head.synopsis.empty()) return fail(program + " --help nie zaczyna sie od \"Usage: \"");
    }

    std::optional<std::string> source = readFile(sourcePath);
    if (!source) return fail("nie mozna otworzyc " + sourcePath);
    const std::size_t slash = sourcePath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : sourcePath.substr(0, slash + 1);
    std::string expanded, markdown, error;
    if (!manpage::expandIncludes(*source, [&](const std::string& name) { return readFile(folder + name); }, expanded,
                                 error) ||
        !manpage::substitute(expanded, defines, markdown, error)) {
        return fail(sourcePath + ": " + error);
    }
    const std::string page = manpage::manPage(head, markdown);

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
