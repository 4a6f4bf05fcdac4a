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

struct CheckCase {
    const char* name;
    const char* script;
    const char* findings;  // "LINE: error: ..." or "LINE: warning: ...", one a line
    const char* existing = "";  // a data file present in the folder, or ""
};

std::string listed(const CheckResult& r) {
    std::string text;
    for (const Finding& f : r.findings) {
        text += std::to_string(f.line) + (f.severity == Severity::Error ? ": error: " : ": warning: ") + f.message + "\n";
    }
    return text;
}

// Runs the checker in a fresh folder, where it looks for data files.
std::string check(const std::string& script, const std::string& existing = "") {
    test::TempDir dir("vorn-check");
    dir.put("s.txt", script);
    if (!existing.empty()) dir.put(existing, "x");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.dir());
    const CheckResult r = checkScript("s.txt");
    std::filesystem::current_path(before);
    EXPECT_TRUE(r.opened);
    return listed(r);
}

class ScriptCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ScriptCheckTest, Finds) {
    const CheckCase& c = GetParam();
    EXPECT_EQ(check(c.script, c.existing), c.findings) << c.script;
}

INSTANTIATE_TEST_SUITE_P(
    Findings, ScriptCheckTest,
    ::testing::Values(
        CheckCase{"clean", "print a\n:top\nstat+= 1\ngo< 3 top\nreadblock d.hex 0 F\nwriteblock d.hex 0 F\n", ""},
        CheckCase{"comments_and_labels_only", "// nothing\n\n:a\n:b x\n", ""},
        CheckCase{"unknown_word", "print a\nconfgi x\nCONFIG x\n",
                  "2: error: unknown command 'confgi'\n3: error: unknown command 'CONFIG'\n"},
        CheckCase{"two_characters_are_a_command", "x\nxy\nx//note\n",
                  "2: error: unknown command 'xy'\n3: error: unknown command 'x'\n"},
        CheckCase{"byte_order_mark_is_skipped", "\xEF\xBB\xBFprint a\nconfgi\n", "2: error: unknown command 'confgi'\n"},
        CheckCase{"byte_order_mark_on_line_two_is_text", "print a\n\xEF\xBB\xBFprint b\n",
                  "2: error: unknown command '\\xEF\\xBB\\xBFprint'\n"},

        CheckCase{"indented_first_label_is_a_command", " :top\ngoto top\n",
                  "1: error: unknown command ':top'\n2: error: jump to missing label 'top'\n"},
        CheckCase{"line_numbers_count_blank_lines_and_crlf", "print a\r\n\r\n\r\n   nosuch\r\nprint b\n\n\nbad\n",
                  "4: error: unknown command 'nosuch'\n8: error: unknown command 'bad'\n"},
        CheckCase{"label_after_the_jump", "goto end\nprint skipped\n:end\n",
                  "2: warning: unreachable: no jump reaches this line after the goto on line 1\n"},
        CheckCase{"every_jump_kind_to_a_missing_label",
                  "goto a\n:x\nloop 3 b\ngo< 1 c\ngo= 1 d\ngo> 1 e\ngobit0 1 f\ngobit1 1 g\ngoto x\n",
                  "1: error: jump to missing label 'a'\n3: error: jump to missing label 'b'\n"
                  "4: error: jump to missing label 'c'\n5: error: jump to missing label 'd'\n"
                  "6: error: jump to missing label 'e'\n7: error: jump to missing label 'f'\n"
                  "8: error: jump to missing label 'g'\n"},
        CheckCase{"label_with_a_tab",
                  ":start\t// main loop\nprint a\ngoto start\n",
                  "1: warning: label name 'start\\t//' holds a tab or other white space: only a blank ends a "
                  "label's name\n"
                  "3: error: jump to missing label 'start'; it matches the label 'start\\t//' on line 1 only up to a "
                  "tab or other white space, which belongs to the name\n"},
        CheckCase{"jump_with_a_trailing_tab", ":top\nprint a\ngoto top\t\n",
                  "3: error: jump to missing label 'top\\t'; it matches the label 'top' on line 1 only up to a tab "
                  "or other white space, which belongs to the name\n"},
        CheckCase{"label_comment_after_a_blank", ":top kolejny krok\nprint a\ngoto top\n", ""},
        CheckCase{"underscore_label", ":my_label\nprint a\ngoto my_label\ngoto \"my_label\"\n",
                  "3: error: jump to missing label 'mylabel'; the label 'my_label' on line 1 keeps its underscores: "
                  "put the jump's label in double quotes\n"
                  "4: warning: unreachable: no jump reaches this line after the goto on line 3\n"},
        CheckCase{"label_defined_twice", ":x\nprint a\n:x\ngoto x\n",
                  "3: warning: label 'x' is already defined on line 1; jumps go to the first\n"},
        CheckCase{"unreachable_after_exit_until_a_jump_target",
                  "goto b\n:a\nexit\nprint dead\nprint dead too\n:unused\nprint still dead\n:b\nprint live\ngoto a\n",
                  "4: warning: unreachable: no jump reaches this line after the exit on line 3\n"},
        CheckCase{"conditional_jumps_fall_through", ":a\ngo< 1 a\nprint b\ngobit1 1 a\nloop 2 a\nprint c\n", ""},
        CheckCase{"a_duplicate_label_reaches_nothing", ":a\nprint x\ngoto a\n:a\nprint dead\n",
                  "4: warning: label 'a' is already defined on line 1; jumps go to the first\n"
                  "5: warning: unreachable: no jump reaches this line after the goto on line 3\n"},
        CheckCase{"missing_fields",
                  "config\nreadblock d.bin 0\nwritebyte 10\nreadbyte\nbaseadr\nrun\nsleep ms\nloop 3\nfileconv a\n"
                  "filecomp a\nfileappend x\nwaitbit1 40\ngobit0 1\ngo<\ni2cwrite 5\ni2cread\n",
                  "1: error: missing or unreadable arguments: expected 'config FILE [CHUNK]'\n"
                  "2: error: missing or unreadable arguments: expected 'readblock FILE START END'\n"
                  "3: error: missing or unreadable arguments: expected 'writebyte ADDRESS DIGITS'\n"
                  "4: error: missing or unreadable arguments: expected 'readbyte START [END]'\n"
                  "5: error: missing or unreadable arguments: expected 'baseadr ADDRESS'\n"
                  "6: error: missing or unreadable arguments: expected 'run PROGRAM [ARGUMENTS]'\n"
                  "7: error: missing or unreadable arguments: expected 'sleep MILLISECONDS'\n"
                  "8: error: missing or unreadable arguments: expected 'loop COUNT LABEL'\n"
                  "9: error: missing or unreadable arguments: expected 'fileconv SOURCE DESTINATION'\n"
                  "10: error: missing or unreadable arguments: expected 'filecomp FIRST SECOND'\n"
                  "11: error: missing or unreadable arguments: expected 'fileappend N'\n"
                  "12: error: missing or unreadable arguments: expected 'waitbit1 MASK ADDRESS [POLLS]'\n"
                  "13: error: missing or unreadable arguments: expected 'gobit0 MASK LABEL'\n"
                  "14: error: missing or unreadable arguments: expected 'go< VALUE LABEL'\n"
                  "15: error: missing or unreadable arguments: expected 'i2cwrite SUB-ADDRESS DATA'\n"
                  "16: error: missing or unreadable arguments: expected 'i2cread SUB-ADDRESS'\n"},
        CheckCase{"optional_fields_are_not_missing", "eppmode\nwriteblock\nver\nwaitforkey\nprint\nstat?\nla_read\n"
                  "la_awidth 9\nvhdlsim\n",
                  "7: warning: 'la_read' comes before any la_baseadr: the run ends here\n"},
        CheckCase{"stat_problems", "stat=5\nstat += 1\nstatus 5\nstat=>m 100\nstat<=>m FF\nstat/= 0\nstat/= 1\nstat= -1\n",
                  "1: error: stat operand '' is not a hexadecimal number\n"
                  "2: error: stat operand '+= 1' is not a hexadecimal number\n"
                  "3: error: unknown stat operator 'us'\n"
                  "4: error: status-memory index '100' is above FF\n"
                  "6: error: division by zero\n"},
        CheckCase{"comparison_character", "gotoX 1 a\ngo 1 a\n:a\n",
                  "1: error: 'gotoX' is a comparison jump: its third character must be <, = or >\n"
                  "2: error: 'go' is a comparison jump: its third character must be <, = or >\n"},
        CheckCase{"i2c_ranges", "baseadr 90_0000\ni2cwrite 80 FF\ni2cwrite 81 0\ni2cwrite 0 100\ni2cread 81\n",
                  "3: error: I2C sub-address 81 is above 80\n4: error: I2C data 100 is above FF\n"
                  "5: error: I2C sub-address 81 is above 80\n"},
        CheckCase{"analyzer_lines",
                  "label\nla_awidth 6\nla_awidth x\nla_baseadr 1040\nla_awidth 19\nla_baseadr 80_0000\nla_start\n"
                  "la_cectr 2C\nla_tvalue 1234\n",
                  "1: error: unknown analyzer command 'la_bel' (every word starting with 'la' is one)\n"
                  "2: error: la_awidth '6' is outside 7 to 19\n"
                  "3: error: 'la_awidth' needs exactly one decimal number\n"
                  "4: error: la_baseadr '1040' is not a multiple of 80\n"
                  "7: error: 'la_start' needs exactly one hexadecimal number\n"},
        CheckCase{"analyzer_before_its_base", "la_start 1\nla_cectr 1\nla_baseadr 0\nla_start 1\n",
                  "1: warning: 'la_start' comes before any la_baseadr: the run ends here\n"},
        CheckCase{"ranges",
                  "readblock a.bin 10 0\nreadblock a.bin 0 7FFFFF\nreadblock a.bin 0 800000\nwriteblock 100 2FFFFF\n"
                  "writeblock 100 FF\nwriteblock 100 100\nwriteblock a.bin 0 200000\nwriteblock a.bin 100\n"
                  "readbyte 10 F\nreadbyte 10 E\nreadbyte 0 3FF\nreadbyte 0 400\n",
                  "1: error: the end address lies below the start address: range 10 to 0\n"
                  "3: error: range 0 to 800000 is longer than the 800000 bytes readblock allows\n"
                  "4: error: range 100 to 2FFFFF is longer than the 200000 bytes writeblock allows\n"
                  "5: error: the end address lies below the start address: range 100 to FF\n"
                  "7: error: range 0 to 200000 is longer than the 200000 bytes writeblock allows\n"
                  "10: error: the end address lies below the start address: range 10 to E\n"
                  "12: warning: readbyte shows at most 400 (1024) bytes; the rest of the range is not read\n"},
        CheckCase{"length_limits",
                  "print a\nprint " "0123456789012345678901234567890123456789012345678901234567890123456789"
                  "0123456789012345678901234567890123456789012345678901234567890123456789"
                  "0123456789012345678901234567890123456789012345678901234567890123456789"
                  "0123456789012345678901234567890123456789012345678901234567890123456789\n",
                  "2: error: command word or rest of the line longer than 259 characters\n"},
        CheckCase{"underscores_in_file_names",
                  "readblock pat_a.bin 0 F\nreadblock \"pat_b.bin\" 0 F\nwriteblock pata.bin 0 F\nfileconv "
                  "pat_a.bin x_y.hex\n",
                  "1: warning: underscores outside double quotes are dropped: the file name 'pat_a.bin' reads as "
                  "'pata.bin'\n"
                  "4: warning: underscores outside double quotes are dropped: the file name 'pat_a.bin' reads as "
                  "'pata.bin'\n"
                  "4: warning: underscores outside double quotes are dropped: the file name 'x_y.hex' reads as "
                  "'xy.hex'\n"},
        CheckCase{"data_file_read_before_written", "writeblock in.bin 0 F\nfilecomp in.bin out.bin\nfileconv in.bin "
                  "out.bin\nfilecomp in.bin out.bin\nwriteblock here.bin 0 F\n",
                  "1: warning: data file 'in.bin' does not exist and no earlier line writes it\n"
                  "2: warning: data file 'in.bin' does not exist and no earlier line writes it\n"
                  "2: warning: data file 'out.bin' does not exist and no earlier line writes it\n"
                  "3: warning: data file 'in.bin' does not exist and no earlier line writes it\n"
                  "4: warning: data file 'in.bin' does not exist and no earlier line writes it\n",
                  "here.bin"},
        CheckCase{"programs_run_must_exist", "run true\nrun nosuch-vorn-program x\nrun ./nosuch.sh\n",
                  "2: warning: program 'nosuch-vorn-program' is not found: run cannot start it\n"
                  "3: warning: program './nosuch.sh' is not found: run cannot start it\n"},
        CheckCase{"a_program_may_add_labels", "run true\ngoto later\n",
                  "2: warning: jump to missing label 'later'; unless a program run before this line adds it to the "
                  "script\n"},
        CheckCase{"la_read_without_a_span",
                  "vhdlsim\nla_awidth 7\nla_baseadr 1000\nla_highadr 10FF\nla_read x.bin\nla_baseadr 1000\nla_read "
                  "x.bin\nla_highadr 10FF\n:again\nla_read x.bin\n",
                  "5: error: la_read after the la_highadr on line 4 with no la_baseadr between: the span is unknown and "
                  "the sample range ends below its start\n"},
        CheckCase{"a_program_may_write_files", "run sh make.sh\nwriteblock made.bin 0 F\nconfig made\n", ""},
        CheckCase{"config_names",
                  "config top.bit\nconfig ./designs/top.bit\nconfig top.v2.bit\nconfig rev.2/top\n",
                  "2: warning: config cuts its argument at the first '.': './designs/top.bit' loads '.cfg'\n"
                  "2: warning: neither '.cfg' nor '.bit' exists, and no earlier line writes them\n"
                  "3: warning: config cuts its argument at the first '.': 'top.v2.bit' loads 'top.cfg'\n"
                  "4: warning: config cuts its argument at the first '.': 'rev.2/top' loads 'rev.cfg'\n"
                  "4: warning: neither 'rev.cfg' nor 'rev.bit' exists, and no earlier line writes them\n",
                  "top.cfg"},
        CheckCase{"config_without_its_files", "config top\nvhdlsim\nconfig other\n",
                  "1: warning: neither 'top.cfg' nor 'top.bit' exists, and no earlier line writes them\n"},
        CheckCase{"writebyte_digits",
                  "writebyte 10 1F2\nwriteblock x\nwritebyte 10 GG\nwritebyte 10 12G4\nwritebyte 10 0x12\n"
                  "writebyte 10 11223344556677889\n",
                  "2: warning: data file 'x' does not exist and no earlier line writes it\n"
                  "3: warning: writebyte value 'GG' holds non-hex characters: nothing is written\n"
                  "4: warning: writebyte value '12G4' holds non-hex characters: only '12' is written\n"
                  "5: warning: writebyte value '0x12' holds non-hex characters: only '0' is written\n"
                  "6: warning: writebyte writes at most 16 digits; the rest of '11223344556677889' is ignored\n"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(ScriptCheck, LineOverTheLimitIsAnErrorAndReadingGoesOn) {
    const std::string script = "print a\nprint " + std::string(1100, 'x') + "\nnosuch\n";
    EXPECT_EQ(check(script), "2: error: line longer than 1023 characters\n3: error: unknown command 'nosuch'\n");
}

TEST(ScriptCheck, MissingScriptIsNotOpened) {
    EXPECT_FALSE(checkScript("/nonexistent/vorn-check-script.txt").opened);
}

TEST(ScriptCheck, CtrlZEndsTheScript) {
    EXPECT_EQ(check("print a\n\x1A" "nosuch\n"), "");
}

}  // namespace
}  // namespace vorn
