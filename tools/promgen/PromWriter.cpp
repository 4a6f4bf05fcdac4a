// Hex text, report and whole-file writing for vorn-promgen.
#include "PromWriter.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "common/SystemError.h"

namespace promgen {

namespace {

// Bit n of the index sets bit 7 - n of the entry: 0x13 has bits 0, 1 and 4 set, giving 0x80 | 0x40
// | 0x08 = 0xC8.
constexpr std::array<uint8_t, 256> makeReverseTable() {
    std::array<uint8_t, 256> table{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t r = 0;
        for (uint32_t bit = 0; bit < 8; ++bit) {
            if (v & (1u << bit)) r |= 0x80u >> bit;
        }
        table[v] = static_cast<uint8_t>(r);
    }
    return table;
}

constexpr std::array<uint8_t, 256> reverseTable = makeReverseTable();

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

std::string fileErrorText(const std::error_code& ec) {
    // The portable condition carries errno values on every platform.
    const std::error_condition condition = ec.default_error_condition();
    // A code without a portable counterpart keeps its own category; its number is no errno value,
    // so it is printed as it is.
    if (condition.category() == std::generic_category()) return vorn::systemErrorText(condition.value());
    return "kod bledu systemu " + std::to_string(ec.value());
}

}  // namespace

uint8_t reverseBits(uint8_t value) { return reverseTable[value]; }

std::string formatHex(std::span<const uint8_t> data) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Rounds up, so that one reservation holds the whole text: 33 bytes make 2 lines and 66 + 4
    // characters. Empty data give 0 lines and an empty text.
    const size_t lines = (data.size() + hexBytesPerLine - 1) / hexBytesPerLine;
    std::string text;
    text.reserve(data.size() * 2 + lines * 2);
    uint32_t inLine = 0;
    for (uint8_t byte : data) {
        const uint8_t r = reverseTable[byte];
        text.push_back(digits[r >> 4]);
        text.push_back(digits[r & 0x0F]);
        if (++inLine == hexBytesPerLine) {
            text += "\r\n";
            inLine = 0;
        }
    }
    // Ends a partly filled last line only; a full one was ended in the loop, so no blank line
    // follows.
    if (inLine != 0) text += "\r\n";
    return text;
}

std::string formatReport(const BitFile& bit, const std::string& sourceName, const std::string& hexName) {
    char length[32];
    std::snprintf(length, sizeof length, " (0x%zX)", bit.data.size());
    std::string text;
    text += "vorn-promgen: raport\r\n";
    text += "Plik zrodlowy: " + sourceName + "\r\n";
    text += "Uklad: " + bit.partName + "\r\n";
    text += "Projekt: " + bit.designName + "\r\n";
    text += "Data: " + bit.date + "\r\n";
    text += "Czas: " + bit.time + "\r\n";
    text += "Dlugosc danych: " + countBytes(bit.data.size()) + length + "\r\n";
    text += "Plik wyjsciowy: " + hexName + "\r\n";
    text += "Format: hex, pary cyfr wielkimi literami, " + countBytes(hexBytesPerLine) +
            " w wierszu, CR LF, bez adresow i sum kontrolnych, bity kazdego bajtu odwrocone\r\n";
    return text;
}

std::string outputName(const std::string& bitName, const std::string& extension) {
    size_t start = 0;
    for (size_t i = bitName.size(); i > 0; --i) {
        if (isSeparator(bitName[i - 1])) {
            start = i;
            break;
        }
    }
    const size_t dot = bitName.rfind('.');
    // A dot before start belongs to a folder name: "a.b/top" has its dot at 1 and start at 4, and
    // becomes "a.b/top.hex".
    if (dot == std::string::npos || dot < start) return bitName + extension;
    return bitName.substr(0, dot) + extension;
}

PendingFile::PendingFile(std::string target) : target_(std::move(target)) {}

PendingFile::~PendingFile() { discard(); }

// A non-empty temporary_ means that this object owns a file on disk. Clearing the name makes a
// repeated call harmless.
void PendingFile::discard() {
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
}

// May be called again before commit(); the earlier temporary is then dropped first.
bool PendingFile::write(const std::string& content, std::string& error) {
    discard();
    // A random suffix, opened exclusively, so two runs in one folder never share a
    // temporary and an existing file is never opened.
    std::random_device seed;
    std::mt19937 gen(seed());
    std::FILE* file = nullptr;
    std::string name;
    int openErrno = 0;
    for (uint32_t attempt = 0; attempt < 16 && !file; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp%08X", static_cast<unsigned>(gen()));
        name = target_ + suffix;
        errno = 0;
        // The x makes the open fail if the name exists; the b keeps the CR LF pairs from being
        // translated on Windows.
        file = std::fopen(name.c_str(), "wbx");
        openErrno = errno;
        // Only a name collision is worth another suffix; a missing folder, say, would fail each
        // time.
        if (!file && openErrno != EEXIST) break;
    }
    if (!file) {
        error = "nie mozna utworzyc pliku tymczasowego dla " + target_ + ": " + vorn::systemErrorText(openErrno);
        return false;
    }
    // Set only once the open has succeeded, so discard() cannot remove a file made by someone
    // else, and before writing, so a failed write is cleaned up.
    temporary_ = name;

    errno = 0;
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // fflush stands left of && so that it runs even after a short fwrite. A full disk may show up
    // only here, when the buffer is written out.
    ok = std::fflush(file) == 0 && ok;
    int writeErrno = errno;
    // Closed on success and failure alike, before any remove or rename, which Windows can refuse
    // for an open file. An earlier error keeps its own errno.
    if (std::fclose(file) != 0) {
        if (ok) writeErrno = errno;
        ok = false;
    }
    if (!ok) {
        error = "blad zapisu pliku " + target_ + ": " + vorn::systemErrorText(writeErrno);
        discard();
        return false;
    }
    return true;
}

// Works once for each successful write(): afterwards temporary_ is empty and a second call fails.
bool PendingFile::commit(std::string& error) {
    if (temporary_.empty()) {
        error = "brak zapisanych danych dla pliku " + target_;
        return false;
    }
    // std::filesystem::rename replaces an existing target on every platform.
    std::error_code ec;
    std::filesystem::rename(temporary_, target_, ec);
    if (ec) {
        error = "nie mozna zapisac pliku " + target_ + ": " + fileErrorText(ec);
        discard();
        return false;
    }
    // The file now bears the target's name; with this cleared, the destructor has nothing to
    // remove.
    temporary_.clear();
    return true;
}

}  // namespace promgen
