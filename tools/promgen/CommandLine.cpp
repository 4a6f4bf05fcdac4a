// Option parsing for vorn-promgen. Only the values vorn passes are taken: any other
// value would ask for an output this tool does not make, so it is refused, not ignored.
#include "CommandLine.h"

#include "common/About.h"

namespace promgen {

namespace {

// One row for each option with at most one fixed value. The rows live in a local array of
// parseCommandLine, so seen starts false on every call. -u takes two arguments, one of them free,
// and so has its own branch there.
struct Fixed {
    const char* option;
    const char* value;  // the only value taken; null for an option without one
    bool seen = false;
};

// ok stays false and options gathered before the error are dropped; the caller gets only the text.
CommandLineResult refuse(std::string error) {
    CommandLineResult r;
    r.error = std::move(error);
    return r;
}

}  // namespace

CommandLineResult parseCommandLine(std::span<const std::string> args) {
    Fixed fixed[] = {{"-p", "hex"}, {"-s", "2048"}, {"-w", nullptr}};
    bool seenU = false;
    CommandLineResult result;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "--version") {
            result.ok = true;
            (arg == "--help" ? result.options.help : result.options.version) = true;
            return result;
        }
        if (arg == "--sample") {
            // A command of its own: nothing else goes with it.
            if (args.size() != 2 || i != 0 || args[1].empty() || args[1][0] == '-') {
                return refuse("--sample potrzebuje samej nazwy pliku: --sample PLIK.bit");
            }
            result.ok = true;
            result.options.sample = true;
            result.options.bitFile = args[1];
            return result;
        }
        if (arg == "-u") {
            if (seenU) return refuse("opcja -u podana wiecej niz raz");
            if (i + 1 >= args.size()) return refuse("po opcji -u brak adresu (oczekiwano 0)");
            if (args[i + 1] != "0") {
                return refuse("nieobslugiwany adres po opcji -u: " + args[i + 1] + " (obslugiwany jest tylko 0)");
            }
            if (i + 2 >= args.size()) return refuse("po opcji -u 0 brak nazwy pliku .bit");
            const std::string& name = args[i + 2];
            if (name.empty()) return refuse("po opcji -u 0 podano pusta nazwe pliku");
            if (name[0] == '-') return refuse("po opcji -u 0 brak nazwy pliku .bit (podano opcje " + name + ")");
            result.options.bitFile = name;
            seenU = true;
            i += 2;
            continue;
        }
        bool known = false;
        for (Fixed& f : fixed) {
            if (arg != f.option) continue;
            known = true;
            if (f.seen) return refuse(std::string("opcja ") + f.option + " podana wiecej niz raz");
            f.seen = true;
            if (f.value) {
                if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1][0] == '-') {
                    return refuse(std::string("po opcji ") + f.option + " brak wartosci (oczekiwano " + f.value +
                                  ")");
                }
                if (args[i + 1] != f.value) {
                    return refuse(std::string("nieobslugiwana wartosc opcji ") + f.option + ": " + args[i + 1] +
                                  " (obslugiwana jest tylko " + f.value + ")");
                }
                ++i;
            }
            break;
        }
        if (known) continue;
        if (!arg.empty() && arg[0] == '-') return refuse("nieznana opcja: " + arg);
        return refuse("nadmiarowy argument: " + arg);
    }

    if (!seenU) return refuse("brak opcji -u 0 PLIK.bit");
    for (const Fixed& f : fixed) {
        if (!f.seen) {
            return refuse(std::string("brak opcji ") + f.option + (f.value ? std::string(" ") + f.value : ""));
        }
    }
    result.ok = true;
    return result;
}

std::string usageText() {
    return "Usage: vorn-promgen -u 0 FILE.bit -p hex -s 2048 -w\n"
           "       vorn-promgen --sample FILE.bit\n"
           "       vorn-promgen --help | --version\n"
           "\n"
           "Turns an FPGA .bit configuration file into the hex file that vorn's config\n"
           "command converts into its .cfg download file. Set VORN_PROMGEN to this program.\n"
           "\n"
           "  -u 0 FILE.bit  the bitstream, placed at PROM address 0 (the only address taken)\n"
           "  -p hex         output format: hex digit pairs (the only format)\n"
           "  -s 2048        PROM size in kilobytes; larger configuration data are refused\n"
           "  -w             replace existing output files\n"
           "  --sample FILE.bit\n"
           "                 write a sample XCV300 bitstream (a design of zeros) to FILE.bit,\n"
           "                 to try config where there are no design tools; alone\n"
           "  --help         print this text\n"
           "  --version      print the version\n"
           "\n"
           "The options may come in any order; all four are required, and no other\n"
           "option or value is accepted.\n"
           "\n"
           "Writes FILE.hex: the configuration bytes of the 'e' field, each byte\n"
           "bit-reversed for the byte-wide configuration port, as upper-case hex digit\n"
           "pairs, 32 bytes per line, CR LF line ends, with no addresses, checksums or\n"
           "padding. Writes FILE.prm: a short report (part, design, date, time, length).\n"
           "Both appear whole or not at all; after a failure neither is left behind.\n"
           "\n"
           "Exit code: 0 on success, 1 when the bitstream cannot be read or is malformed\n"
           "or an output cannot be written, 2 for a bad command line.\n"
           "\n" +
           vorn::bugReportLine();
}

}  // namespace promgen
