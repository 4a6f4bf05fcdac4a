// The script checker: each finding on a small script, line numbers as the file counts them,
// and what it must not report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "script/ScriptCheck.h"

namespace vorn {
namespace {

// One row of the two tables below: a script, the complete text the checker must give for it and,
// if wanted, one file beside it. The comparison is exact, so a row fails on a missing finding, an
// additional one or a changed word alike, and a row with empty findings states that the script is
// accepted in silence. A reworded message in the checker therefore has to be changed in each row
// that quotes it.
struct CheckCase {
    // Becomes the gtest name through the lambda that ends each table, so it may hold only letters,
    // digits and underscores and must be unique within its table.
    const char* name;
    const char* script;
    // Each entry ends in a newline, the last included. The order is the checker's own: lines rise,
    // but entries of one line are not sorted by column. In config_names "2:" comes before "2:8:",
    // while in fields_beyond_the_format "5:16:" comes before "5:".
    const char* findings;  // "LINE[:COLUMN]: error: ..." or "LINE[:COLUMN]: warning: ...", one a line
    const char* existing = "";  // a data file present in the folder, or ""
};

// Flattens the findings into the notation of the tables, so that one string comparison covers
// their count, order, positions, severities and texts, and a mismatch prints both lists.
std::string listed(const CheckResult& r) {
    std::string text;
    // Keeps the order in which the checker returned them; sorting here would hide a change in it.
    for (const Finding& f : r.findings) {
        text += std::to_string(f.line) + (f.column != 0 ? ":" + std::to_string(f.column) : std::string()) +
                (f.severity == Severity::Error ? ": error: " : ": warning: ") + f.message + "\n";
    }
    return text;
}

// Runs the checker in a fresh folder, where it looks for data files.
std::string check(const std::string& script, const std::string& existing = "") {
    // Declared first and so destroyed last, after the check is done and the former directory is
    // current again.
    test::TempDir dir("vorn-check");
    dir.put("s.txt", script);
    if (!existing.empty()) dir.put(existing, "x");
    // The working directory belongs to the whole process, so it is kept here and put back after
    // the check; otherwise later tests would resolve their relative paths in this folder. For the
    // same reason check() cannot run in several threads at once.
    const std::filesystem::path before = std::filesystem::current_path();
    // Scripts name files relatively, as in "in.bin" or "./nosuch.sh", and such names resolve
    // against the working directory. This form of current_path throws if the change fails, so no
    // script is checked in the wrong folder. Programs are another matter: several rows expect no
    // finding for "run true" or "run sh", so both programs have to be found on the machine that
    // runs the tests.
    std::filesystem::current_path(dir.dir());
    // Named relatively, hence only after the change of directory. The result is kept in a local so
    // that the old directory is back before anything is judged.
    const CheckResult r = checkScript("s.txt");
    std::filesystem::current_path(before);
    // Guards the rows that expect nothing: a script that could not be opened might also come back
    // without findings and pass for an accepted one. It is EXPECT because ASSERT returns without a
    // value, which a function returning a string does not allow.
    EXPECT_TRUE(r.opened);
    return listed(r);
}

// Adds nothing to the gtest base; it binds the parameter type and gives both tables one suite to
// attach to.
class ScriptCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ScriptCheckTest, Finds) {
    const CheckCase& c = GetParam();
    // The script goes into the failure message because both texts refer to it only by line and
    // column. Earlier lines also change the weight of later ones: a missing label is an error on
    // its own but only a warning after a run line, since that program may append the label to the
    // script.
    EXPECT_EQ(check(c.script, c.existing), c.findings) << c.script;
}

// The limits are the easiest rows to misread. End addresses are inclusive and hexadecimal:
// readblock 0 to 7FFFFF is exactly 800000 bytes and passes, 0 to 800000 is one byte more and is an
// error. For writeblock the limit is 200000 bytes, and for readbyte 400, with a warning instead of
// an error. An end one below the start is an error for writeblock (100 to FF) but accepted for
// readbyte (10 to F), where 10 to E is the first to fail. For the I2C sub-address 80 itself is
// still allowed, 81 is not.
INSTANTIATE_TEST_SUITE_P(
    Findings, ScriptCheckTest,
    ::testing::Values(
        CheckCase{"clean", "print a\n:top\nstat+= 1\ngo< 3 top\nreadblock d.hex 0 F\nwriteblock d.hex 0 F\n", ""},
        CheckCase{"comments_and_labels_only", "// nothing\n\n:a\n:b x\n", ""},
        CheckCase{"unknown_word", "print a\nconfgi x\nCONFIG x\n",
                  "2:1: error: confgi x - Komenda nieznana!; czy chodzilo o 'config'?\n"
                  "3:1: error: CONFIG x - Komenda nieznana!; czy chodzilo o 'config'?\n"},
        CheckCase{"two_characters_are_a_command", "x\nxy\nx//note\n",
                  "2:1: error: xy - Komenda nieznana!\n"
                  "3:1: error: x - Komenda nieznana!\n"},
        CheckCase{"byte_order_mark_is_skipped", "\xEF\xBB\xBFsleep 1O\nconfgi\n",
                  "1:8: warning: w polu '1O' liczba konczy sie na '1': 'O' komenda sleep nie czyta\n"
                  "2:1: error: confgi - Komenda nieznana!; czy chodzilo o 'config'?\n"},
        CheckCase{"byte_order_mark_on_line_two_is_text", "print a\n\xEF\xBB\xBFprint b\n",
                  "2:1: error: \\xEF\\xBB\\xBFprint b - Komenda nieznana!\n"},
        CheckCase{"indented_first_label_is_a_command", " :top\ngoto top\n",
                  "1:2: error: :top - Komenda nieznana!\n"
                  "2:6: error: Nie moze znalezc podanej etykiety: top\n"},
        CheckCase{"line_numbers_count_blank_lines_and_crlf", "print a\r\n\r\n\r\n   nosuch\r\nprint b\n\n\nbad\n",
                  "4:4: error: nosuch - Komenda nieznana!\n"
                  "8:1: error: bad - Komenda nieznana!\n"},
        CheckCase{"label_after_the_jump", "goto end\nprint skipped\n:end\n",
                  "2: warning: linia nieosiagalna: zaden skok nie prowadzi tu po goto z linii 1\n"},
        CheckCase{"every_jump_kind_to_a_missing_label", "goto a\n:x\nloop 3 b\ngo< 1 c\ngo= 1 d\ngo> 1 e\ngobit0 1 f\ngobit1 1 g\ngoto x\n",
                  "1:6: error: Nie moze znalezc podanej etykiety: a\n"
                  "3:8: error: Nie moze znalezc podanej etykiety: b\n"
                  "4:7: error: Nie moze znalezc podanej etykiety: c\n"
                  "5:7: error: Nie moze znalezc podanej etykiety: d\n"
                  "6:7: error: Nie moze znalezc podanej etykiety: e\n"
                  "7:10: error: Nie moze znalezc podanej etykiety: f\n"
                  "8:10: error: Nie moze znalezc podanej etykiety: g\n"},
        CheckCase{"label_with_a_tab", ":start\t// main loop\nprint a\ngoto start\n",
                  "1: warning: nazwa etykiety 'start\\t//' zawiera tabulator lub inny bialy znak: nazwe etykiety konczy tylko spacja\n"
                  "3:6: error: Nie moze znalezc podanej etykiety: start; pasuje do etykiety 'start\\t//' w linii 1 tylko do tabulatora lub innego bialego znaku, ktory nalezy do nazwy\n"},
        CheckCase{"jump_with_a_trailing_tab", ":top\nprint a\ngoto top\t\n",
                  "3:6: error: Nie moze znalezc podanej etykiety: top\\t; pasuje do etykiety 'top' w linii 1 tylko do tabulatora lub innego bialego znaku, ktory nalezy do nazwy\n"},
        CheckCase{"label_comment_after_a_blank", ":top kolejny krok\nprint a\ngoto top\n", ""},
        CheckCase{"underscore_label", ":my_label\nprint a\ngoto my_label\ngoto \"my_label\"\n",
                  "3:6: error: Nie moze znalezc podanej etykiety: mylabel; etykieta 'my_label' w linii 1 zachowuje podkreslenia: ujmij etykiete skoku w cudzyslow\n"
                  "4: warning: linia nieosiagalna: zaden skok nie prowadzi tu po goto z linii 3\n"},
        CheckCase{"label_defined_twice", ":x\nprint a\n:x\ngoto x\n",
                  "3: warning: etykieta 'x' jest juz zdefiniowana w linii 1; skoki prowadza do pierwszej\n"},
        CheckCase{"unreachable_after_exit_until_a_jump_target", "goto b\n:a\nexit\nprint dead\nprint dead too\n:unused\nprint still dead\n:b\nprint live\ngoto a\n",
                  "4: warning: linia nieosiagalna: zaden skok nie prowadzi tu po exit z linii 3\n"},
        CheckCase{"conditional_jumps_fall_through", ":a\ngo< 1 a\nprint b\ngobit1 1 a\nloop 2 a\nprint c\n", ""},
        CheckCase{"a_duplicate_label_reaches_nothing", ":a\nprint x\ngoto a\n:a\nprint dead\n",
                  "4: warning: etykieta 'a' jest juz zdefiniowana w linii 1; skoki prowadza do pierwszej\n"
                  "5: warning: linia nieosiagalna: zaden skok nie prowadzi tu po goto z linii 3\n"},
        CheckCase{"missing_fields", "config\nreadblock d.bin 0\nwritebyte 10\nreadbyte\nbaseadr\nrun\nsleep ms\nloop 3\nfileconv a\n"
                  "filecomp a\nfileappend x\nwaitbit1 40\ngobit0 1\ngo<\ni2cwrite 5\ni2cread\n",
                  "1:1: error: brak lub nieczytelne argumenty: oczekiwano 'config PLIK [PORCJA]'\n"
                  "2:1: error: brak lub nieczytelne argumenty: oczekiwano 'readblock PLIK POCZATEK KONIEC'\n"
                  "3:1: error: brak lub nieczytelne argumenty: oczekiwano 'writebyte ADRES CYFRY'\n"
                  "4:1: error: brak lub nieczytelne argumenty: oczekiwano 'readbyte POCZATEK [KONIEC]'\n"
                  "5:1: error: brak lub nieczytelne argumenty: oczekiwano 'baseadr ADRES'\n"
                  "6:1: error: brak lub nieczytelne argumenty: oczekiwano 'run PROGRAM [ARGUMENTY]'\n"
                  "7:1: error: brak lub nieczytelne argumenty: oczekiwano 'sleep MILISEKUNDY'\n"
                  "8:1: error: brak lub nieczytelne argumenty: oczekiwano 'loop LICZNIK ETYKIETA'\n"
                  "9:1: error: brak lub nieczytelne argumenty: oczekiwano 'fileconv ZRODLO CEL'\n"
                  "10:1: error: brak lub nieczytelne argumenty: oczekiwano 'filecomp PIERWSZY DRUGI'\n"
                  "11:1: error: brak lub nieczytelne argumenty: oczekiwano 'fileappend N'\n"
                  "12:1: error: brak lub nieczytelne argumenty: oczekiwano 'waitbit1 MASKA ADRES [ODCZYTY]'\n"
                  "13:1: error: brak lub nieczytelne argumenty: oczekiwano 'gobit0 MASKA ETYKIETA'\n"
                  "14:1: error: brak lub nieczytelne argumenty: oczekiwano 'go< WARTOSC ETYKIETA'\n"
                  "15:1: error: brak lub nieczytelne argumenty: oczekiwano 'i2cwrite PODADRES DANE'\n"
                  "16:1: error: brak lub nieczytelne argumenty: oczekiwano 'i2cread PODADRES'\n"},
        CheckCase{"optional_fields_are_not_missing", "eppmode\nwriteblock\nver\nwaitforkey\nprint\nstat?\nla_read\n"
                  "la_awidth 9\nvhdlsim\n",
                  "7: warning: Adres bazowy dla tego urzadzenia nie zostal poprawnie ustawiony: 'la_read' przed jakimkolwiek la_baseadr konczy tu skrypt\n"},
        CheckCase{"stat_problems", "stat=5\nstat += 1\nstatus 5\nstat=>m 100\nstat<=>m FF\nstat/= 0\nstat/= 1\nstat= -1\n",
                  "1:1: error: argument stat '' nie jest liczba szesnastkowa\n"
                  "2:6: error: argument stat '+= 1' nie jest liczba szesnastkowa\n"
                  "3:1: error: nieznany operator stat 'us'\n"
                  "4:9: error: Zla wartosc indeksu pamieci statusowej: '100' jest wiekszy niz FF\n"
                  "6:8: error: dzielenie przez zero\n"},
        CheckCase{"comparison_character", "gotoX 1 a\ngo 1 a\n:a\n",
                  "1:1: error: 'gotoX' to skok warunkowy: jego trzecim znakiem musi byc <, = lub >\n"
                  "2:1: error: 'go' to skok warunkowy: jego trzecim znakiem musi byc <, = lub >\n"},
        CheckCase{"i2c_ranges", "baseadr 90_0000\ni2cwrite 80 FF\ni2cwrite 81 0\ni2cwrite 0 100\ni2cread 81\n",
                  "3:10: error: podadres I2C 81 jest wiekszy niz 80\n"
                  "4:12: error: dane I2C 100 sa wieksze niz FF\n"
                  "5:9: error: podadres I2C 81 jest wiekszy niz 80\n"},
        CheckCase{"analyzer_lines", "label\nla_awidth 6\nla_awidth x\nla_baseadr 1040\nla_awidth 19\nla_baseadr 80_0000\nla_start\n"
                  "la_cectr 2C\nla_tvalue 1234\n",
                  "1:1: error: nieznana komenda analizatora 'la_bel' (kazde slowo zaczynajace sie od 'la' nia jest)\n"
                  "2:11: error: la_awidth '6' jest poza zakresem 7 do 19\n"
                  "3:11: error: 'la_awidth' wymaga dokladnie jednej liczby dziesietnej\n"
                  "4:12: error: la_baseadr '1040' nie jest wielokrotnoscia 80\n"
                  "7:1: error: 'la_start' wymaga dokladnie jednej liczby szesnastkowej\n"},
        CheckCase{"analyzer_before_its_base", "la_start 1\nla_cectr 1\nla_baseadr 0\nla_start 1\n",
                  "1: warning: Adres bazowy dla tego urzadzenia nie zostal poprawnie ustawiony: 'la_start' przed jakimkolwiek la_baseadr konczy tu skrypt\n"},
        CheckCase{"ranges", "readblock a.bin 10 0\nreadblock a.bin 0 7FFFFF\nreadblock a.bin 0 800000\nwriteblock 100 2FFFFF\n"
                  "writeblock 100 FF\nwriteblock 100 100\nwriteblock a.bin 0 200000\nwriteblock a.bin 100\n"
                  "readbyte 10 F\nreadbyte 10 E\nreadbyte 0 3FF\nreadbyte 0 400\n",
                  "1:20: error: adres koncowy lezy ponizej poczatkowego: zakres 10 do 0\n"
                  "3:19: error: zakres 0 do 800000 jest dluzszy niz 800000 bajtow, na ktore pozwala readblock\n"
                  "4:16: error: zakres 100 do 2FFFFF jest dluzszy niz 200000 bajtow, na ktore pozwala writeblock\n"
                  "5:16: error: adres koncowy lezy ponizej poczatkowego: zakres 100 do FF\n"
                  "7:20: error: zakres 0 do 200000 jest dluzszy niz 200000 bajtow, na ktore pozwala writeblock\n"
                  "10:13: error: adres koncowy lezy ponizej poczatkowego: zakres 10 do E\n"
                  "12: warning: readbyte pokazuje najwyzej 400 (1024) bajtow; reszta zakresu nie zostanie odczytana\n"},
        CheckCase{"length_limits", "print a\nprint " "0123456789012345678901234567890123456789012345678901234567890123456789"
                  "0123456789012345678901234567890123456789012345678901234567890123456789"
                  "0123456789012345678901234567890123456789012345678901234567890123456789"
                  "0123456789012345678901234567890123456789012345678901234567890123456789\n",
                  "2: error: slowo komendy lub reszta linii dluzsza niz 259 znakow\n"},
        CheckCase{"underscores_in_file_names", "readblock pat_a.bin 0 F\nreadblock \"pat_b.bin\" 0 F\nwriteblock pata.bin 0 F\nfileconv "
                  "pat_a.bin x_y.hex\n",
                  "1: warning: podkreslenia poza cudzyslowem sa pomijane: nazwa pliku 'pat_a.bin' czyta sie jako 'pata.bin'\n"
                  "4: warning: podkreslenia poza cudzyslowem sa pomijane: nazwa pliku 'pat_a.bin' czyta sie jako 'pata.bin'\n"
                  "4: warning: podkreslenia poza cudzyslowem sa pomijane: nazwa pliku 'x_y.hex' czyta sie jako 'xy.hex'\n"},
        CheckCase{"data_file_read_before_written", "writeblock in.bin 0 F\nfilecomp in.bin out.bin\nfileconv in.bin "
                  "out.bin\nfilecomp in.bin out.bin\nwriteblock here.bin 0 F\n",
                  "1:12: warning: Nie moze otworzyc pliku: in.bin: plik nie istnieje i zadna wczesniejsza linia go nie zapisuje\n"
                  "2:10: warning: Nie moze otworzyc pliku: in.bin: plik nie istnieje i zadna wczesniejsza linia go nie zapisuje\n"
                  "2:17: warning: Nie moze otworzyc pliku: out.bin: plik nie istnieje i zadna wczesniejsza linia go nie zapisuje\n"
                  "3:10: warning: Nie moze otworzyc pliku: in.bin: plik nie istnieje i zadna wczesniejsza linia go nie zapisuje\n"
                  "4:10: warning: Nie moze otworzyc pliku: in.bin: plik nie istnieje i zadna wczesniejsza linia go nie zapisuje\n",
                  "here.bin"},
        CheckCase{"programs_run_must_exist", "run true\nrun nosuch-vorn-program x\nrun ./nosuch.sh\n",
                  "2:5: warning: Blad podczas wykonywania instrukcji: nosuch-vorn-program x: nie znaleziono programu 'nosuch-vorn-program'\n"
                  "3:5: warning: Blad podczas wykonywania instrukcji: ./nosuch.sh: nie znaleziono programu './nosuch.sh'\n"},
        CheckCase{"a_program_may_add_labels", "run true\ngoto later\n",
                  "2:6: warning: Nie moze znalezc podanej etykiety: later; chyba ze program uruchomiony przed ta linia dopisze ja do skryptu\n"},
        CheckCase{"la_read_without_a_span", "vhdlsim\nla_awidth 7\nla_baseadr 1000\nla_highadr 10FF\nla_read x.bin\nla_baseadr 1000\nla_read "
                  "x.bin\nla_highadr 10FF\n:again\nla_read x.bin\n",
                  "5: error: la_read po la_highadr z linii 4 bez la_baseadr pomiedzy: rozpietosc jest nieznana, a zakres probek konczy sie ponizej poczatku\n"},
        CheckCase{"a_program_may_write_files", "run sh make.sh\nwriteblock made.bin 0 F\nconfig made\n",
                  "2:12: warning: Nie moze otworzyc pliku: made.bin: plik nie istnieje i zadna wczesniejsza linia go nie zapisuje, chyba ze zrobi to program uruchomiony wczesniej\n"
                  "3:8: warning: Nie moze otworzyc pliku: nie istnieje ani 'made.cfg', ani 'made.bit', i zadna wczesniejsza linia ich nie zapisuje, chyba ze zrobi to program uruchomiony wczesniej\n"},
        CheckCase{"config_names", "config top.bit\nconfig ./designs/top.bit\nconfig top.v2.bit\nconfig rev.2/top\n",
                  "2: warning: config obcina argument na pierwszej '.': './designs/top.bit' laduje '.cfg'\n"
                  "2:8: warning: Nie moze otworzyc pliku: nie istnieje ani '.cfg', ani '.bit', i zadna wczesniejsza linia ich nie zapisuje\n"
                  "3: warning: config obcina argument na pierwszej '.': 'top.v2.bit' laduje 'top.cfg'\n"
                  "4: warning: config obcina argument na pierwszej '.': 'rev.2/top' laduje 'rev.cfg'\n"
                  "4:8: warning: Nie moze otworzyc pliku: nie istnieje ani 'rev.cfg', ani 'rev.bit', i zadna wczesniejsza linia ich nie zapisuje\n",
                  "top.cfg"},
        CheckCase{"config_without_its_files", "config top\nvhdlsim\nconfig other\n",
                  "1:8: warning: Nie moze otworzyc pliku: nie istnieje ani 'top.cfg', ani 'top.bit', i zadna wczesniejsza linia ich nie zapisuje\n"},
        CheckCase{"writebyte_digits", "writebyte 10 1F2\nwriteblock x\nwritebyte 10 GG\nwritebyte 10 12G4\nwritebyte 10 0x12\n"
                  "writebyte 10 11223344556677889\n",
                  "2:12: warning: Nie moze otworzyc pliku: x: plik nie istnieje i zadna wczesniejsza linia go nie zapisuje\n"
                  "3: warning: wartosc writebyte 'GG' zawiera znaki, ktore nie sa cyframi szesnastkowymi: nie zostanie zapisane nic\n"
                  "4: warning: wartosc writebyte '12G4' zawiera znaki, ktore nie sa cyframi szesnastkowymi: zostanie zapisane tylko '12'\n"
                  "5: warning: wartosc writebyte '0x12' zawiera znaki, ktore nie sa cyframi szesnastkowymi: zostanie zapisane tylko '0'\n"
                  "6: warning: writebyte zapisuje najwyzej 16 cyfr; reszta '11223344556677889' jest pomijana\n"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Text a command does not read: the run reads on as sscanf does, the checker names the column.
INSTANTIATE_TEST_SUITE_P(
    UnreadText, ScriptCheckTest,
    ::testing::Values(
        CheckCase{"characters_after_a_number", "baseadr 90_000O\nsleep 1O0\nreadbyte 1G 20\nloop 3x top\n:top\neppmode 0xg\n",
                  "1:15: warning: w polu '90000O' liczba konczy sie na '90000': 'O' komenda baseadr nie czyta\n"
                  "2:8: warning: w polu '1O0' liczba konczy sie na '1': 'O0' komenda sleep nie czyta\n"
                  "3:11: warning: w polu '1G' liczba konczy sie na '1': 'G' komenda readbyte nie czyta\n"
                  "4:7: warning: w polu '3x' liczba konczy sie na '3': 'x' komenda loop nie czyta\n"
                  "4:7: error: Nie moze znalezc podanej etykiety: x\n"
                  "6:11: warning: w polu '0xg' liczba konczy sie na '0x': 'g' komenda eppmode nie czyta\n"},
        CheckCase{"fields_beyond_the_format", "sleep 10 ms\nver 1\n:top\ngoto top again\nreadbyte 10 20 30\nwaitbit1 1 2 3 4\nconfig a.bit x\n"
                  "writeblock 10 2O\n  exit now  \nstat+= 1 2\nstat? x\nstat<=m 5h\n",
                  "1:10: warning: 'ms': tego komenda sleep nie czyta\n"
                  "2:5: warning: '1': tego komenda ver nie czyta\n"
                  "4:10: warning: 'again': tego komenda goto nie czyta\n"
                  "5:16: warning: '30': tego komenda readbyte nie czyta\n"
                  "5: warning: linia nieosiagalna: zaden skok nie prowadzi tu po goto z linii 4\n"
                  "6:16: warning: '4': tego komenda waitbit1 nie czyta\n"
                  "7:14: warning: 'x': tego komenda config nie czyta\n"
                  "8:15: error: adres koncowy lezy ponizej poczatkowego: zakres 10 do 2\n"
                  "8:16: warning: w polu '2O' liczba konczy sie na '2': 'O' komenda writeblock nie czyta\n"
                  "9:8: warning: 'now': tego komenda exit nie czyta\n"
                  "10:10: warning: '2': tego komenda stat+= nie czyta\n"
                  "10: warning: linia nieosiagalna: zaden skok nie prowadzi tu po exit z linii 9\n"
                  "11:7: warning: 'x': tego komenda stat? nie czyta\n"
                  "12:10: warning: w polu '5h' liczba konczy sie na '5': 'h' komenda stat<=m nie czyta\n",
                  "a.bit"},
        CheckCase{"everything_read", "sleep 10 // ms\nreadbyte 10 20  \nrun true 1 2\nprint a b c\ngoto to // x\n:to\n", ""},
        CheckCase{"did_you_mean", ":start\n:koniec\nredablock a.bin 0 F\nPRINT x\ngoto strat\nloop 3 konec\ngoto kk\nwaitbt1 1 2\n",
                  "3:1: error: redablock a.bin 0 F - Komenda nieznana!; czy chodzilo o 'readblock'?\n"
                  "4:1: error: PRINT x - Komenda nieznana!; czy chodzilo o 'print'?\n"
                  "5:6: error: Nie moze znalezc podanej etykiety: strat; czy chodzilo o 'start'?\n"
                  "6:8: error: Nie moze znalezc podanej etykiety: konec; czy chodzilo o 'koniec'?\n"
                  "6: warning: linia nieosiagalna: zaden skok nie prowadzi tu po goto z linii 5\n"
                  "7:6: error: Nie moze znalezc podanej etykiety: kk\n"
                  "8:1: error: waitbt1 1 2 - Komenda nieznana!; czy chodzilo o 'waitbit1'?\n"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// "print " and 1100 letters make 1106 characters, above the 1023 allowed for a line. The limit of
// 259 characters for a word or the rest of a line, shown in length_limits, is broken too, but only
// the larger one may be reported.
TEST(ScriptCheck, LineOverTheLimitIsAnErrorAndReadingGoesOn) {
    const std::string script = "print a\nprint " + std::string(1100, 'x') + "\nnosuch\n";
    EXPECT_EQ(check(script), "2: error: linia dluzsza niz 1023 znaki\n3:1: error: nosuch - Komenda nieznana!\n");
}

// Calls checkScript directly, because check() writes a script first and expects it to open. The
// path is absolute, so the working directory plays no part.
TEST(ScriptCheck, MissingScriptIsNotOpened) {
    EXPECT_FALSE(checkScript("/nonexistent/vorn-check-script.txt").opened);
}

TEST(ScriptCheck, CtrlZEndsTheScript) {
    // The test of the overlong line shows that nosuch is an error when it is read, so an empty
    // list here means that the checker stopped at the 0x1A byte. Splitting the literal ends the
    // hex escape there, which would otherwise take in whatever hex digits follow.
    EXPECT_EQ(check("print a\n\x1A" "nosuch\n"), "");
}

}  // namespace
}  // namespace vorn
