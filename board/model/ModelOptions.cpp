// Parses model:NAME[,WORD[=VALUE]]... into ModelOptions. The table below is the only list of
// words: a flag names a bool field, a count names a uint32_t field and needs =N (decimal).
#include "board/model/ModelOptions.h"

#include <array>
#include <string_view>

namespace vorn {
namespace {

// Turns a port setting string into a filled-in ModelOptions, or into an error message in Polish.
// parseModelSpec resets the options, settles the board name, then hands the comma-separated items
// one by one to applyWord, which finds the row in kWords and writes through that row's member
// pointer. modelOptionWords builds its list from the same table, so a new row is both accepted and
// listed in the unknown-word error. A row sets exactly one of flag, count and choice; the code
// tests for flag and choice and treats what is left as a count.
struct OptionWord {
    std::string_view word;
    bool ModelOptions::*flag;
    std::uint32_t ModelOptions::*count;
    TimeoutClear ModelOptions::*choice = nullptr;  // a word=NAME whose names are kClearNames, in order
};

constexpr OptionWord flagWord(std::string_view w, bool ModelOptions::*f) { return {w, f, nullptr}; }
constexpr OptionWord countWord(std::string_view w, std::uint32_t ModelOptions::*c) { return {w, nullptr, c}; }
constexpr OptionWord clearWord(std::string_view w, TimeoutClear ModelOptions::*c) { return {w, nullptr, nullptr, c}; }

// In the order of TimeoutClear.
constexpr std::array<std::string_view, 4> kClearNames{"read", "write1", "write0", "read2"};

// Words are compared whole, so epptimeout and epptimeout-once don't clash; the order of rows
// matters only for the list modelOptionWords prints.
constexpr std::array kWords{
    flagWord("noboard", &ModelOptions::noBoard),
    flagWord("noepp", &ModelOptions::noEpp),
    flagWord("nowait", &ModelOptions::noWait),
    flagWord("busy", &ModelOptions::busyStuck),
    flagWord("epptimeout", &ModelOptions::eppTimeout),
    flagWord("epptimeout-once", &ModelOptions::eppTimeoutOnce),
    clearWord("eppclear", &ModelOptions::timeoutClear),
    flagWord("ecr", &ModelOptions::ecr),
    countWord("ecr-mode", &ModelOptions::ecrMode),
    flagWord("ecr-alias", &ModelOptions::ecrAlias),
    flagWord("initn-stuck", &ModelOptions::initNStuck),
    flagWord("done-never", &ModelOptions::doneNever),
    countWord("done-early", &ModelOptions::doneEarly),
    countWord("readback-mismatch", &ModelOptions::readbackMismatch),
    countWord("transfer-fail", &ModelOptions::transferFail),
    flagWord("badstatus", &ModelOptions::badStatus),
    flagWord("la-nomarker", &ModelOptions::laNoMarker),
    countWord("la-memwidth", &ModelOptions::laMemWidth),
    countWord("la-datawidth", &ModelOptions::laDataWidth),
    countWord("la-trigwidth", &ModelOptions::laTrigWidth),
    countWord("la-cewidth", &ModelOptions::laCeWidth),
    flagWord("la-nocapture", &ModelOptions::laNoCapture),
    flagWord("i2c-notready", &ModelOptions::i2cNotReady),
};

struct BoardName {
    std::string_view name;
    ModelBoard board;
};
constexpr std::array kBoards{
    BoardName{"xsv300", ModelBoard::Xsv300},
    BoardName{"xsv800", ModelBoard::Xsv800},
    BoardName{"xsb", ModelBoard::Xsb},
};

constexpr std::string_view kPrefix = "model:";

// Ten digits at most keep v below 10^10, so the 64-bit sum can't overflow before the range check:
// 4294967294 passes, 4294967295 is refused. Leading zeros count towards the ten. value is
// untouched on failure.
bool parseCount(std::string_view text, std::uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10u + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFEull) return false;  // the top value means "not given"
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool applyWord(std::string_view item, ModelOptions& options, std::string& error) {
    std::string_view word = item;
    std::string_view value;
    bool hasValue = false;
    // Splits at the first '=', and hasValue records the sign itself: "ecr=" has an empty value but
    // is still refused for a flag.
    if (auto eq = item.find('='); eq != std::string_view::npos) {
        word = item.substr(0, eq);
        value = item.substr(eq + 1);
        hasValue = true;
    }
    for (const OptionWord& w : kWords) {
        if (w.word != word) continue;
        if (w.flag != nullptr) {
            if (hasValue) {
                error = "Opcja modelu plyty '" + std::string(word) + "' nie przyjmuje wartosci";
                return false;
            }
            options.*(w.flag) = true;
            return true;
        }
        if (w.choice != nullptr) {
            for (std::size_t i = 0; i < kClearNames.size(); ++i) {
                // The position found becomes the enum value, so write0 at index 2 gives
                // TimeoutClear 2; a missing or unknown value falls through to the error.
                if (hasValue && value == kClearNames[i]) {
                    options.*(w.choice) = static_cast<TimeoutClear>(i);
                    return true;
                }
            }
            error = "Opcja modelu plyty '" + std::string(word) + "' wymaga jednej z wartosci: read, write1, write0, read2";
            return false;
        }
        std::uint32_t n = 0;
        if (!hasValue || !parseCount(value, n)) {
            error = "Opcja modelu plyty '" + std::string(word) + "' wymaga liczby dziesietnej, np. " +
                    std::string(word) + "=1000";
            return false;
        }
        // Comparing member pointers singles out the ecr-mode row, whose value must fit a three-bit
        // field. Other counts get no range check here: la-memwidth=40 is accepted, and LaCore
        // masks it to 8.
        if (w.count == &ModelOptions::ecrMode && n > 7) {
            error = "Opcja modelu plyty 'ecr-mode' wymaga trybu 0-7";
            return false;
        }
        options.*(w.count) = n;
        return true;
    }
    error = "Nieznana opcja modelu plyty '" + std::string(item) + "' (znane: " + modelOptionWords() + ")";
    return false;
}

}  // namespace

// substr stops at the end of a short string, so an empty spec just compares unequal.
bool isModelSpec(const std::string& spec) { return std::string_view(spec).substr(0, kPrefix.size()) == kPrefix; }

std::string modelOptionWords() {
    std::string words;
    for (const OptionWord& w : kWords) {
        if (w.choice != nullptr) {
            for (std::string_view name : kClearNames) {
                words += words.empty() ? "" : ", ";
                words += std::string(w.word) + "=" + std::string(name);
            }
            continue;
        }
        if (!words.empty()) words += ", ";
        words += w.word;
        if (w.count != nullptr) words += "=N";
    }
    return words;
}

bool parseModelSpec(const std::string& spec, ModelOptions& options, std::string& error) {
    // Options from an earlier parse don't survive. After a failure the struct may hold the words
    // applied before the bad one, so use it only when the result is true.
    options = ModelOptions{};
    if (!isModelSpec(spec)) {
        error = "Ustawienie portu '" + spec + "' nie jest modelem plyty (model:NAZWA)";
        return false;
    }
    // The view is taken over spec itself, not over a temporary substring, so name and item stay
    // valid throughout the call.
    std::string_view rest = std::string_view(spec).substr(kPrefix.size());
    std::size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    bool known = false;
    for (const BoardName& b : kBoards) {
        if (b.name == name) {
            options.board = b.board;
            known = true;
        }
    }
    if (!known) {
        error = "Nieznany model plyty '" + std::string(name) + "' (znane: xsv300, xsv800, xsb)";
        return false;
    }
    // comma is moved on before an item is handled, so the skip for empty items can't loop forever.
    // "xsb,ecr,,ecr-mode=4" applies ecr, skips the gap, applies ecr-mode and ends as no comma is
    // left. When a count is repeated, the last one wins.
    while (comma != std::string_view::npos) {
        rest = rest.substr(comma + 1);
        comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        if (item.empty()) continue;
        if (!applyWord(item, options, error)) return false;
    }
    return true;
}

}  // namespace vorn
