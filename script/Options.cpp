#include "script/Options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

}  // namespace

Options parseOptions(int argc, const char* const* argv, const char* (*env)(const char*)) {
    Options o;
    if (const char* v = env("VORN_PORT"); v != nullptr && *v != '\0') o.port.spec = v;
    if (const char* v = env("VORN_TRACE"); v != nullptr && *v != '\0') o.port.tracePath = v;
    if (const char* v = env("VORN_IO_BASE"); v != nullptr && *v != '\0') {
        if (!parseHex32(v, o.port.ioBase)) o.error = std::string("Zla wartosc VORN_IO_BASE: ") + v;
    }
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool takesValue = std::strcmp(a, "--port") == 0 || std::strcmp(a, "--trace") == 0 ||
                          std::strcmp(a, "--io-base") == 0;
        if (std::strcmp(a, "--help") == 0) {
            o.help = true;
            return o;
        }
        if (std::strcmp(a, "--version") == 0) {
            o.version = true;
            return o;
        }
        if (!takesValue) {
            // The first other argument is the script; what follows it is ignored.
            o.script = a;
            o.defaultScript = false;
            break;
        }
        if (i + 1 >= argc) {
            o.error = std::string("Brak wartosci opcji ") + a;
            return o;
        }
        const char* v = argv[++i];
        if (std::strcmp(a, "--port") == 0) {
            o.port.spec = v;
        } else if (std::strcmp(a, "--trace") == 0) {
            o.port.tracePath = v;
        } else if (parseHex32(v, o.port.ioBase)) {
            o.error.clear();  // the option wins over a bad VORN_IO_BASE
        } else {
            o.error = std::string("Zla wartosc opcji --io-base: ") + v;
            return o;
        }
    }
    return o;
}

const char* helpText() {
    return "Usage: vorn [OPTIONS] [SCRIPT]\n"
           "Runs a script of board commands (default: vorn.txt, which ends with a key wait).\n"
           "\n"
           "Options (before the script name):\n"
           "  --port SPEC     the parallel port: a device such as /dev/parport0 (default), or\n"
           "                  model:xsv300, model:xsv800, model:xsb[,FAULT...] for the built-in\n"
           "                  board model (env VORN_PORT)\n"
           "  --io-base HEX   base address for port instructions, eppmode bit 3 (default 378,\n"
           "                  env VORN_IO_BASE)\n"
           "  --trace FILE    write every port register access to FILE (env VORN_TRACE)\n"
           "  --help          show this text\n"
           "  --version       show the version\n"
           "\n"
           "Environment: VORN_PORT, VORN_IO_BASE, VORN_TRACE, VORN_PROMGEN (the PROM file\n"
           "generator config runs, default promgen).\n"
           "Exit codes: 0 script ended or exit command, 255 error in the script, 2 bad option,\n"
           "128+N ended by signal N.\n";
}

}  // namespace vorn
