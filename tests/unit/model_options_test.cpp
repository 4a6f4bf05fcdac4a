// The model: words of a port setting, accepted and refused.
#include <gtest/gtest.h>

#include <string>

#include "board/model/ModelOptions.h"

namespace vorn {
namespace {

// Parses model specs with parseModelSpec and checks either the fields it fills in ModelOptions or
// the start of the Polish error text it leaves. The accepting test passes one ModelOptions through
// its parses, so a value left over from an earlier spec would show. The list of option words is
// checked on its own.
TEST(ModelOptionsTest, AcceptedSettings) {
    ModelOptions o;
    std::string error;
    ASSERT_TRUE(parseModelSpec("model:xsv300", o, error)) << error;
    EXPECT_EQ(o.board, ModelBoard::Xsv300);
    EXPECT_FALSE(o.noEpp);
    EXPECT_EQ(o.doneEarly, kModelUnset);

    ASSERT_TRUE(parseModelSpec("model:xsv800,noepp,nowait,epptimeout", o, error)) << error;
    EXPECT_EQ(o.board, ModelBoard::Xsv800);
    EXPECT_TRUE(o.noEpp);
    EXPECT_TRUE(o.noWait);
    EXPECT_TRUE(o.eppTimeout);
    EXPECT_FALSE(o.noBoard);

    ASSERT_TRUE(parseModelSpec("model:xsb,busy,noboard,initn-stuck,done-never,badstatus", o, error)) << error;
    EXPECT_EQ(o.board, ModelBoard::Xsb);
    EXPECT_TRUE(o.busyStuck && o.noBoard && o.initNStuck && o.doneNever && o.badStatus);

    // Numbers are stored as given, and 0 is accepted as a value like the others.
    ASSERT_TRUE(parseModelSpec("model:xsv300,done-early=256,readback-mismatch=512,transfer-fail=0", o, error));
    EXPECT_EQ(o.doneEarly, 256u);
    EXPECT_EQ(o.readbackMismatch, 512u);
    EXPECT_EQ(o.transferFail, 0u);

    // A parse starts from the defaults, whatever the options held before.
    ASSERT_TRUE(parseModelSpec("model:xsv300,", o, error));
    // The trailing comma leaves an empty item, which is accepted and sets nothing; the 256 from
    // the parse before is gone.
    EXPECT_EQ(o.doneEarly, kModelUnset);
    EXPECT_FALSE(o.badStatus);
}

TEST(ModelOptionsTest, RefusedSettings) {
    struct Case {
        const char* spec;
        const char* message;
    };
    // Names are case-sensitive, noepp takes no value, and numeric options need decimal digits:
    // 0x10 and -1 are refused, and so is 4294967295, the largest 32-bit unsigned value. Some
    // messages are cut short because just their start is compared.
    const Case cases[] = {
        {"/dev/parport0", "Ustawienie portu '/dev/parport0' nie jest modelem plyty (model:NAZWA)"},
        {"model:", "Nieznany model plyty '' (znane: xsv300, xsv800, xsb)"},
        {"model:xsv1000,noepp", "Nieznany model plyty 'xsv1000' (znane: xsv300, xsv800, xsb)"},
        {"model:XSV300", "Nieznany model plyty 'XSV300' (znane: xsv300, xsv800, xsb)"},
        {"model:xsv300,noep", "Nieznana opcja modelu plyty 'noep' (znane: "},
        {"model:xsv300,noepp=1", "Opcja modelu plyty 'noepp' nie przyjmuje wartosci"},
        {"model:xsv300,done-early", "Opcja modelu plyty 'done-early' wymaga liczby dziesietnej, np. done-early=1000"},
        {"model:xsv300,done-early=", "Opcja modelu plyty 'done-early' wymaga liczby"},
        {"model:xsv300,done-early=0x10", "Opcja modelu plyty 'done-early' wymaga liczby"},
        {"model:xsv300,transfer-fail=-1", "Opcja modelu plyty 'transfer-fail' wymaga liczby"},
        {"model:xsv300,transfer-fail=4294967295", "Opcja modelu plyty 'transfer-fail' wymaga liczby"},
    };
    for (const Case& c : cases) {
        ModelOptions o;
        std::string error;
        EXPECT_FALSE(parseModelSpec(c.spec, o, error)) << c.spec;
        // With position 0, rfind can match just at the start, so a result of 0 means the error
        // begins with the message.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.spec << ": " << error;
    }
}

TEST(ModelOptionsTest, WordListNamesEveryWord) {
    std::string words = modelOptionWords();
    // Options that take a number are listed with =N after the word.
    for (const char* w : {"noboard", "noepp", "nowait", "busy", "epptimeout", "initn-stuck", "done-early=N",
                          "done-never", "readback-mismatch=N", "transfer-fail=N", "badstatus"}) {
        EXPECT_NE(words.find(w), std::string::npos) << w;
    }
}

}  // namespace
}  // namespace vorn
