// prepareLine and the split into command word and rest.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "script/ScriptLoop.h"
#include "tests/unit/CaseName.h"

namespace vorn {
namespace {

// The preparation rule step by step, each underscore removed by moving the rest of the line
// (the way the rule reads), to hold the one-pass version to on random lines.
std::int32_t preparePlainly(char* line) {
    std::size_t length = std::strlen(line);
    if (length < 2 || line[0] == ':') return -1;
    bool inQuotes = false;
    for (std::size_t i = 0; line[i] != '\0'; ++i) {
        if (line[i] == '"') {
            inQuotes = !inQuotes;
            line[i] = ' ';
            continue;
        }
        if (!inQuotes && line[i] == '_') {
            std::memmove(line + i, line + i + 1, length - i);
            --length;
            if (line[i] == '\0') break;
        }
        if (line[i] == '/' && line[i + 1] == '/') {
            line[i] = '\0';
            break;
        }
    }
    return static_cast<std::int32_t>(std::strlen(line));
}

TEST(PrepareLine, AgreesWithTheRuleStepByStepOnRandomLines) {
    const std::string alphabet = "_\"/:a1 \t";
    std::mt19937 generator(1618);
    for (int round = 0; round < 50000; ++round) {
        std::string text;
        std::size_t length = generator() % 24;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[generator() % alphabet.size()];
        char fast[1024];
        char plain[1024];
        std::strcpy(fast, text.c_str());
        std::strcpy(plain, text.c_str());
        std::int32_t want = preparePlainly(plain);
        ASSERT_EQ(prepareLine(fast), want) << "\"" << text << "\"";
        if (want >= 0) {
            ASSERT_STREQ(fast, plain) << "\"" << text << "\"";
        }
    }
}

struct PrepareCase {
    const char* input;
    const char* prepared;  // nullptr: the line is skipped
};

class PrepareLineTest : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareLineTest, EditsInPlace) {
    const PrepareCase& c = GetParam();
    char line[1024];
    std::strcpy(line, c.input);
    std::int32_t n = prepareLine(line);
    if (c.prepared == nullptr) {
        EXPECT_EQ(n, -1);
    } else {
        EXPECT_STREQ(line, c.prepared);
        EXPECT_EQ(n, static_cast<std::int32_t>(std::strlen(c.prepared)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareLineTest,
    ::testing::Values(PrepareCase{"", nullptr}, PrepareCase{"x", nullptr}, PrepareCase{":label", nullptr},
                      PrepareCase{":", nullptr}, PrepareCase{"xy", "xy"},
                      PrepareCase{"print Ala_ma_kota", "print Alamakota"},
                      PrepareCase{"print \"Ala_ma_kota\"", "print  Ala_ma_kota "},
                      PrepareCase{"a__b", "a_b"},                  // the moved-in underscore stays
                      PrepareCase{"x_\"y_z\"", "x\"yz "},          // a moved-in quote does not toggle
                      PrepareCase{"la_start", "lastart"}, PrepareCase{"1_0000", "10000"},
                      PrepareCase{"x//note", "x"},                 // the length rule comes first
                      PrepareCase{"a // b", "a "}, PrepareCase{"\"a//b\"", " a"},
                      PrepareCase{"a_//b", "a"},                   // a moved-in slash starts a comment
                      PrepareCase{"a/_/b", "a//b"},                // the slash before was already passed
                      PrepareCase{"ab_", "ab"}, PrepareCase{"__", "_"},
                      PrepareCase{"config design.bit // main", "config design.bit "},
                      PrepareCase{" :indented", " :indented"}),
    [](const ::testing::TestParamInfo<PrepareCase>& info) { return test::caseName(info.index, info.param.input); });

struct SplitCase {
    const char* line;
    SplitResult result;
    const char* word;
    const char* rest;
};

class SplitLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLineTest, WordAndRest) {
    const SplitCase& c = GetParam();
    char word[260];
    const char* rest = "";
    SplitResult r = splitLine(c.line, word, &rest);
    EXPECT_EQ(r, c.result);
    if (r == SplitResult::Ok) {
        EXPECT_STREQ(word, c.word);
        EXPECT_STREQ(rest, c.rest);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitLineTest,
                         ::testing::Values(SplitCase{"print a b  ", SplitResult::Ok, "print", "a b  "},
                                           SplitCase{"  \tsleep\t 10 ms", SplitResult::Ok, "sleep", "10 ms"},
                                           SplitCase{"exit", SplitResult::Ok, "exit", ""},
                                           SplitCase{"   ", SplitResult::Empty, "", ""},
                                           SplitCase{"", SplitResult::Empty, "", ""}),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return test::caseName(info.index, info.param.line); });

TEST(SplitLineTest, LimitsAre259Characters) {
    char word[260];
    const char* rest = "";
    std::string w259(259, 'w');
    EXPECT_EQ(splitLine((w259 + " r").c_str(), word, &rest), SplitResult::Ok);
    EXPECT_EQ(std::strlen(word), 259u);
    EXPECT_EQ(splitLine((w259 + "w r").c_str(), word, &rest), SplitResult::TooLong);
    std::string r259(259, 'r');
    const std::string line259 = "print " + r259;  // rest points into it
    EXPECT_EQ(splitLine(line259.c_str(), word, &rest), SplitResult::Ok);
    EXPECT_EQ(std::strlen(rest), 259u);
    EXPECT_EQ(splitLine(("print " + r259 + "r").c_str(), word, &rest), SplitResult::TooLong);
}

}  // namespace
}  // namespace vorn
