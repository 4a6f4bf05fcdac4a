// The ssh: port words and the command built from them: what reaches ssh as the host, and what
// the remote shell reads back from the words ssh joins.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/remote/RemoteWire.h"
#include "board/remote/SshCommand.h"

namespace vorn::remote {
namespace {

// The split falls at the first colon after the host, so later colons stay in the port spec:
// "ssh:lab:dll:C:\DlPortIO.dll" gives host "lab" and the rest whole. An address with colons of its
// own needs brackets, which are dropped while the user is kept: "ssh:bob@[::1]:model:xsb" becomes
// "bob@::1" and "model:xsb".
TEST(RemoteTarget, SplitsHostAndPortSpec) {
    struct Row {
        const char* spec;
        const char* host;
        const char* portSpec;
    };
    const Row rows[] = {
        {"ssh:lab", "lab", ""},
        {"ssh:alice@lab", "alice@lab", ""},
        {"ssh:lab:/dev/parport1", "lab", "/dev/parport1"},
        {"ssh:lab:model:xsv300,noboard", "lab", "model:xsv300,noboard"},
        {"ssh:bob@[::1]:model:xsb", "bob@::1", "model:xsb"},
        {"ssh:[fe80::1]", "fe80::1", ""},
        {"ssh:lab:dll:C:\\DlPortIO.dll", "lab", "dll:C:\\DlPortIO.dll"},
    };
    for (const Row& row : rows) {
        RemoteTarget t;
        std::string error;
        ASSERT_TRUE(parseRemoteTarget(row.spec, t, error)) << row.spec << ": " << error;
        EXPECT_EQ(t.host, row.host) << row.spec;
        EXPECT_EQ(t.portSpec, row.portSpec) << row.spec;
    }
}

// A host that begins with a dash would reach ssh as an option, and one with a blank is no single
// host name. The last spec is refused because its port part is itself an ssh: word.
TEST(RemoteTarget, RefusesWhatSshWouldMisread) {
    for (const char* spec : {"ssh:", "ssh::model:xsv300", "ssh:alice@", "ssh:-oProxyCommand=x", "ssh:a b",
                             "ssh:[::1", "ssh:[::1]x", "ssh:lab:ssh:other"}) {
        RemoteTarget t;
        std::string error;
        EXPECT_FALSE(parseRemoteTarget(spec, t, error)) << spec;
        // A refusal must also leave a message, since the return value alone does not tell the user
        // which part was wrong.
        EXPECT_FALSE(error.empty()) << spec;
    }
}

// What sh reads back from a quoted word, by running it.
std::string shellReadsBack(const std::string& quoted) {
    // The word is an argument of printf's %s and not part of its format, so a backslash or a
    // percent sign in it is printed as it stands, and no newline is added to the output.
    std::string command = "printf '%s' " + quoted;
    std::FILE* p = popen(command.c_str(), "r");
    std::string got;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) got.append(buffer, n);
    pclose(p);
    return got;
}

// Left bare, many of these words would change on the way: $(id) would run, * could become file
// names, #c would start a comment. The plain ones check that quoting does no harm where it is not
// needed.
TEST(ShellQuoting, EveryWordComesBackWhole) {
    for (const char* word : {"model:xsv300", "/dev/parport0", "a b", "x;touch y", "$(id)", "`id`", "it's", "''",
                             "\\", "*", "a\nb", "--serve-port=", "dll:C:\\x.dll", "~root", "#c"}) {
        EXPECT_EQ(shellReadsBack(shellQuoted(word)), word) << word;
    }
    // A word with nothing special in it stays bare, which is why the command tests below can
    // expect "--serve-port=model:xsb" without quotes. An empty word needs its '' or it would
    // vanish from the joined line.
    EXPECT_EQ(shellQuoted("model:xsv300,noboard"), "model:xsv300,noboard");
    EXPECT_EQ(shellQuoted(""), "''");
}

TEST(SshCommand, TheClientThenHostThenTheRemoteWords) {
    RemoteTarget t{"alice@lab", "model:xsb"};
    EXPECT_EQ(sshCommandWords(nullptr, t, "vorn"),
              (std::vector<std::string>{"ssh", "-T", "alice@lab", "vorn", "--serve-port=model:xsb"}));
    // Blanks and tabs around the client's words make no empty words. The remote program is quoted
    // because ssh joins its words with blanks and the remote shell splits them again; the client's
    // own words are local arguments and stay unquoted.
    EXPECT_EQ(sshCommandWords(" ssh\t-F lab.conf ", t, "/opt/vorn 1/vorn"),
              (std::vector<std::string>{"ssh", "-F", "lab.conf", "-T", "alice@lab", "'/opt/vorn 1/vorn'",
                                        "--serve-port=model:xsb"}));
    // Extra remote options go between the program and --serve-port, which stays last.
    EXPECT_EQ(sshCommandWords("ssh", t, "vorn", {"--ecr-base=778"}),
              (std::vector<std::string>{"ssh", "-T", "alice@lab", "vorn", "--ecr-base=778", "--serve-port=model:xsb"}));
    // The system's client is one word, blanks and all; VORN_SSH, set, replaces it.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(sshCommandWords(unset, t, "vorn", {}, "C:\\Program Files\\OpenSSH\\ssh.exe"),
                  (std::vector<std::string>{"C:\\Program Files\\OpenSSH\\ssh.exe", "-T", "alice@lab", "vorn",
                                            "--serve-port=model:xsb"}));
    }
    // With a client command given, the system's client does not appear in the words at all.
    EXPECT_EQ(sshCommandWords("lab-ssh -q", t, "vorn", {}, "C:\\ssh.exe"),
              (std::vector<std::string>{"lab-ssh", "-q", "-T", "alice@lab", "vorn", "--serve-port=model:xsb"}));
}

TEST(SshCommand, DoubleQuotesKeepBlanksInOneWord) {
    const RemoteTarget t{"lab", ""};
    // These words end the command in each call below; the port spec is empty, yet "--serve-port="
    // is still passed.
    const std::vector<std::string> tail{"-T", "lab", "vorn", "--serve-port="};
    // Returns the client's own words by cutting the fixed tail off, so the expectations show just
    // how the quotes were split.
    auto client = [&](const char* sshCommand) {
        std::vector<std::string> words = sshCommandWords(sshCommand, t, "vorn", {}, "ssh.exe");
        // The sizes are unsigned: without the check a list shorter than the tail would wrap around
        // to a huge resize.
        if (words.size() >= tail.size()) words.resize(words.size() - tail.size());
        return words;
    };
    using Words = std::vector<std::string>;
    EXPECT_EQ(client("\"C:\\Program Files\\OpenSSH\\ssh.exe\" -F lab.conf"),
              (Words{"C:\\Program Files\\OpenSSH\\ssh.exe", "-F", "lab.conf"}));
    // A closing quote does not end the word: the x right after it joins on, and both blanks inside
    // the quotes survive.
    EXPECT_EQ(client("ssh -o \"ProxyJump=gw  two\"x"), (Words{"ssh", "-o", "ProxyJump=gw  twox"}));
    // An empty pair of quotes is still a word, unlike a run of blanks.
    EXPECT_EQ(client("ssh \"\" -q"), (Words{"ssh", "", "-q"}));
    // An unclosed quote runs to the end.
    EXPECT_EQ(client("\"/opt/my ssh"), (Words{"/opt/my ssh"}));
    // Nothing but blanks is no command: the system's client.
    EXPECT_EQ(client(" \t "), (Words{"ssh.exe"}));
}

TEST(RemoteFrames, BuiltFramesReadBackAndShortOnesFail) {
    FrameBuilder f;
    f.begin(7);
    f.put32(0x12345678u);
    f.putText("abc");
    f.end();
    f.begin(8);
    f.end();
    const std::vector<std::uint8_t>& b = f.bytes();
    // Each frame is a 4-byte length, a tag byte and its fields; a text field carries a 4-byte
    // length of its own before its characters. The sum is 16 bytes for the first frame and 5 for
    // the second, 21 in all.
    ASSERT_EQ(b.size(), 4u + 1 + 4 + 4 + 3 + 4u + 1);
    // The length leaves out its own four bytes: 1 for the tag, 4 for the number, 4 + 3 for the
    // text.
    EXPECT_EQ(b[0], 12u);  // length of the first frame, little-endian
    // Byte 4 is the tag, so byte 5 is the lowest byte of 0x12345678.
    EXPECT_EQ(b[5], 0x78u);
    // The reader gets the frame without its length, exactly 12 bytes, so the next read after the
    // text runs out of data although the second frame follows in memory.
    FrameReader r(b.data() + 4, 12);
    EXPECT_EQ(r.get8(), 7u);
    EXPECT_EQ(r.get32(), 0x12345678u);
    EXPECT_EQ(r.getText(), "abc");
    EXPECT_TRUE(r.ok());
    // A read past the end gives 0 and clears ok(), so a caller can read several fields and check
    // once afterwards.
    EXPECT_EQ(r.get8(), 0u);
    EXPECT_FALSE(r.ok());
    // Five bytes hold the tag and the number, which getText then takes for a text length.
    FrameReader huge(b.data() + 4, 5);
    (void)huge.get8();
    (void)huge.getText();  // a length of 0x12345678 with 0 bytes left
    EXPECT_FALSE(huge.ok());
}

}  // namespace
}  // namespace vorn::remote
