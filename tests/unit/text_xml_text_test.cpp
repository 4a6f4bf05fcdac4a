// Bytes of the run as XML text: UTF-8 kept, Windows-1250 converted, controls and markup escaped.
#include <gtest/gtest.h>

#include <string>

#include "text/XmlText.h"

namespace vorn {
namespace {

// Checks both forms of xmlText, element content and attribute value, against one table. Multi-byte
// UTF-8 that XML allows stays as it is; other high bytes are read singly as Windows-1250, so C0 AF
// becomes the two letters Ŕ and Ż, and the unassigned 81 becomes U+FFFD. The forms differ in the
// double quote, tab and line feed, which only the attribute form escapes.
struct Case {
    const char* name;
    std::string in;
    const char* content;    // as element content
    const char* attribute;  // as an attribute value
};

TEST(XmlTextTest, TableOfTexts) {
    // The NUL row gives its length explicitly, since a plain literal would end at the NUL.
    const Case cases[] = {
        {"plain", "filecomp a.bin b.bin", "filecomp a.bin b.bin", "filecomp a.bin b.bin"},
        {"markup", "<&>\"'", "&lt;&amp;&gt;\"'", "&lt;&amp;&gt;&quot;'"},
        {"line breaks and tabs", "a\tb\nc\rd", "a\tb\nc&#13;d", "a&#9;b&#10;c&#13;d"},
        {"backspaces and other C0 controls", "12\b\bx\x01\x1b\x7f", "12^H^Hx^A^[\x7f", "12^H^Hx^A^[\x7f"},
        {"a NUL byte", std::string("a\0b", 3), "a^@b", "a^@b"},
        {"Windows-1250 letters", "\xbf\xf3\xb3\xe6 \x9c\xa5\x8c", "żółć śĄŚ", "żółć śĄŚ"},
        {"UTF-8 stays", "żółć ś €", "żółć ś €", "żółć ś €"},
        {"an unassigned Windows-1250 byte", "\x81", "\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"a lead byte without its continuation is a letter", "\xc5" "a", "Ĺa", "Ĺa"},
        {"an overlong form is letters", "\xc0\xaf", "ŔŻ", "ŔŻ"},
        {"a UTF-16 surrogate in UTF-8 form is letters", "\xed\xa0\x80", "í\xc2\xa0€", "í\xc2\xa0€"},
        {"U+FFFE, which XML forbids, is letters", "\xef\xbf\xbe", "ďżľ", "ďżľ"},
        {"a four-byte sequence stays", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"a sequence cut at the end", "a\xe2\x82", "aâ‚", "aâ‚"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xmlText(c.in, false), c.content) << c.name;
        EXPECT_EQ(xmlText(c.in, true), c.attribute) << c.name;
    }
}

}  // namespace
}  // namespace vorn
