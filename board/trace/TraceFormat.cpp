// The recording's line forms, the folding of repeats and groups, and the reader.
#include "board/trace/TraceFormat.h"

#include <cstring>
#include <map>
#include <string_view>

#include "board/ports/PortWords.h"

namespace vorn::trace {
namespace {

using vorn::packPortWord;
using vorn::unpackPortWord;

constexpr char kHex[] = "0123456789ABCDEF";
// The longest group folded into one loop line, and the most iterations a loop line may ask
// for (the writer never writes more than its buffer holds; a hand-edited file is bounded).
constexpr std::size_t kLongestGroup = 8;
constexpr std::uint64_t kMostExpanded = 1u << 24;

std::size_t putHex(char* out, std::uint32_t value, int digits) {
    for (int i = 0; i < digits; ++i) out[i] = kHex[(value >> (4 * (digits - 1 - i))) & 0xFu];
    return static_cast<std::size_t>(digits);
}

int portDigits(std::uint32_t port) {
    int digits = 3;
    while (digits < 8 && (port >> (4 * digits)) != 0) ++digits;
    return digits;
}

std::size_t putText(char* out, const char* text) {
    std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

// The access without its slot: "W 37A 04", "R 379 -> 78"; value* puts '*' for the value.
std::size_t formatBody(char* out, const Access& a, bool starValue) {
    std::size_t n = 0;
    out[n++] = a.kind == Kind::Write ? 'W' : 'R';
    out[n++] = ' ';
    n += putHex(out + n, a.port, portDigits(a.port));
    n += putText(out + n, a.kind == Kind::Write ? " " : " -> ");
    if (starValue) {
        out[n++] = '*';
    } else {
        n += putHex(out + n, a.value, 2);
    }
    return n;
}

bool sameButValue(const Access& a, const Access& b) { return a.slot == b.slot && a.kind == b.kind && a.port == b.port; }

void appendHex(std::string& s, std::uint32_t value, int digits) {
    char buf[8];
    s.append(buf, putHex(buf, value, digits));
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The field of line at or after pos (empty at the end), pos moved past it.
std::string_view nextField(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !isBlank(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

// A line's fields. The values that end a block or a loop line (a block may list millions) are
// counted but not kept: they are read again from the text. Kept are the first few and, on a
// loop line, those up to the group's closing brace.
class Fields {
public:
    Fields(std::string_view line, std::vector<std::string_view>& kept) : line_(line), kept_(kept) {
        kept_.clear();
        bool keeping = true, open = false;
        std::size_t pos = 0;
        for (;;) {
            const std::size_t before = pos;
            const std::string_view f = nextField(line, pos);
            if (f.empty()) break;
            keeping = keeping && (count_ < kAlwaysKept || open);
            if (keeping) {
                kept_.push_back(f);
                if (f == "{") open = true;
                if (f == "}") open = false;
            } else if (count_ == kept_.size()) {
                rest_ = before;
            }
            ++count_;
        }
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Only the kept ones (every use below stays within them).
    std::string_view operator[](std::size_t i) const { return kept_[i]; }
    // take(field) for each field from the one numbered from; false as soon as take is.
    template <class Take>
    bool each(std::size_t from, Take take) const {
        for (std::size_t i = from; i < kept_.size(); ++i) {
            if (!take(kept_[i])) return false;
        }
        if (count_ == kept_.size()) return true;
        std::size_t pos = rest_;
        for (std::size_t i = kept_.size(); i < count_; ++i) {
            const std::string_view f = nextField(line_, pos);
            if (i >= from && !take(f)) return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kAlwaysKept = 8;
    std::string_view line_;
    std::vector<std::string_view>& kept_;
    std::size_t count_ = 0;
    std::size_t rest_ = 0;  // where the first field not kept starts
};

bool parseHex(std::string_view t, int maxDigits, std::uint32_t& value) {
    if (t.empty() || t.size() > static_cast<std::size_t>(maxDigits)) return false;
    std::uint32_t v = 0;
    for (char c : t) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    value = v;
    return true;
}

bool parseCount(std::string_view t, std::string_view prefix, std::uint32_t& value) {
    if (t.substr(0, prefix.size()) != prefix) return false;
    t.remove_prefix(prefix.size());
    if (t.empty() || t.size() > 9) return false;
    std::uint32_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10u + static_cast<std::uint32_t>(c - '0');
    }
    value = v;
    return true;
}

class LineReader {
public:
    LineReader(Recording& rec, std::uint32_t line, std::string& error, std::map<std::string, std::uint32_t>& groups)
        : rec_(rec), line_(line), error_(error), groups_(groups) {}

    bool fail(const std::string& why) {
        error_ = std::to_string(line_) + ": " + why;
        return false;
    }

    bool read(const Fields& t, std::uint32_t where) {
        where_ = where;
        Slot slot;
        if (t[0] == "lib") {
            slot = Slot::Library;
        } else if (t[0] == "dir") {
            slot = Slot::Direct;
        } else {
            return fail("nieznany zapis '" + std::string(t[0]) + "' (oczekiwano lib albo dir)");
        }
        if (t.size() < 2) return fail("brak rodzaju dostepu");
        const std::string_view k = t[1];
        if (k == "release") {
            if (t.size() != 2) return fail("nadmiarowe pola po release");
            ++rec_.releases;
            return true;
        }
        if (k == "W" || k == "R") return single(t, slot);
        if (k == "loop") return loop(t, slot);
        static const struct {
            const char* name;
            Kind kind;
        } kBlocks[] = {{"RB8", Kind::ReadBlock8}, {"WB8", Kind::WriteBlock8}, {"RB32", Kind::ReadBlock32},
                       {"WB32", Kind::WriteBlock32}};
        for (const auto& b : kBlocks) {
            if (k == b.name) return block(t, slot, b.kind);
        }
        return fail("nieznany rodzaj dostepu '" + std::string(k) + "'");
    }

private:
    // "W PORT VALUE" or "R PORT -> VALUE" from t[i]; star allows '*' for the value.
    bool item(const Fields& t, std::size_t& i, std::size_t end, Slot slot, Access& a,
              bool star, bool& isStar) {
        if (i >= end) return fail("niepelny dostep");
        if (t[i] != "W" && t[i] != "R") return fail("oczekiwano W albo R, jest '" + std::string(t[i]) + "'");
        a = Access{};
        a.slot = slot;
        a.kind = t[i] == "W" ? Kind::Write : Kind::Read;
        ++i;
        if (i >= end || !parseHex(t[i], 8, a.port)) return fail("zly numer portu");
        ++i;
        if (a.kind == Kind::Read) {
            if (i >= end || t[i] != "->") return fail("po numerze portu odczytu oczekiwano ->");
            ++i;
        }
        if (i >= end) return fail("brak wartosci");
        isStar = false;
        if (star && t[i] == "*") {
            isStar = true;
        } else {
            std::uint32_t v;
            if (!parseHex(t[i], 2, v)) return fail("zla wartosc bajtu '" + std::string(t[i]) + "'");
            a.value = static_cast<std::uint8_t>(v);
        }
        ++i;
        return true;
    }

    void add(const Access& a, std::uint32_t repeat) {
        Recording::Entry e;
        e.access = a;
        e.repeat = repeat;
        e.line = line_;
        e.where = where_;
        e.dataOffset = static_cast<std::uint32_t>(rec_.data.size());
        rec_.entries.push_back(e);
        rec_.accesses += repeat;
    }

    bool budget(std::uint64_t more) {
        if (rec_.accesses + more > kMostExpanded * 64u) return fail("nagranie zbyt dlugie");
        return true;
    }

    bool single(const Fields& t, Slot slot) {
        std::size_t i = 1;
        Access a;
        bool star;
        if (!item(t, i, t.size(), slot, a, false, star)) return false;
        std::uint32_t repeat = 1;
        if (i < t.size()) {
            if (!parseCount(t[i], "x", repeat) || repeat == 0) return fail("zla liczba powtorzen '" + std::string(t[i]) + "'");
            ++i;
        }
        if (i != t.size()) return fail("nadmiarowe pola");
        if (!budget(repeat)) return false;
        add(a, repeat);
        return true;
    }

    bool loop(const Fields& t, Slot slot) {
        std::uint32_t n;
        if (t.size() < 4 || !parseCount(t[2], "n=", n) || n == 0) return fail("po loop oczekiwano n=LICZBA");
        if (t[3] != "{") return fail("po n= oczekiwano {");
        std::size_t close = 4;
        while (close < t.size() && t[close] != "}") ++close;
        if (close == t.size()) return fail("brak zamykajacego }");
        std::vector<Access> group;
        int starAt = -1;
        for (std::size_t i = 4; i < close;) {
            Access a;
            bool star;
            if (!item(t, i, close, slot, a, true, star)) return false;
            if (star) {
                if (starAt >= 0) return fail("wiecej niz jedna wartosc * w grupie");
                starAt = static_cast<int>(group.size());
            }
            group.push_back(a);
            if (i < close) {
                if (t[i] != ";") return fail("dostepy grupy oddziela ;");
                ++i;
                if (i == close) return fail("pusty dostep po ;");
            }
        }
        if (group.empty()) return fail("pusta grupa");
        const std::size_t values = t.size() - close - 1;
        if (starAt < 0 && values != 0) return fail("wartosci po grupie bez *");
        if (starAt >= 0 && values != n) {
            return fail("grupa z * wymaga " + std::to_string(n) + " wartosci, jest " + std::to_string(values));
        }
        const std::uint64_t unfolded = static_cast<std::uint64_t>(n) * group.size();
        if (unfolded > kMostExpanded) return fail("grupa zbyt dluga");
        if (!budget(unfolded)) return false;
        Recording::Entry e;
        e.access = group[0];
        e.repeat = n;
        e.line = line_;
        e.where = where_;
        e.dataOffset = static_cast<std::uint32_t>(rec_.data.size());
        if (starAt >= 0) {
            const bool read = t.each(close + 1, [&](std::string_view value) {
                std::uint32_t v;
                if (!parseHex(value, 2, v)) return fail("zla wartosc bajtu '" + std::string(value) + "'");
                rec_.data.push_back(static_cast<std::uint8_t>(v));
                return true;
            });
            if (!read) return false;
            if (starAt == 0) e.access.value = rec_.data[e.dataOffset];
        }
        e.group = groupNumber(group, starAt);
        rec_.entries.push_back(e);
        rec_.accesses += unfolded;
        return true;
    }

    // Loop lines mostly repeat a few groups: each is kept once.
    std::uint32_t groupNumber(const std::vector<Access>& group, int starAt) {
        std::string key;
        key.reserve(group.size() * 7 + 1);
        key += static_cast<char>(starAt + 1);
        for (const Access& a : group) {
            const char bytes[] = {static_cast<char>(a.slot), static_cast<char>(a.kind), static_cast<char>(a.value),
                                  static_cast<char>(a.port & 0xFFu), static_cast<char>((a.port >> 8) & 0xFFu),
                                  static_cast<char>((a.port >> 16) & 0xFFu), static_cast<char>(a.port >> 24)};
            key.append(bytes, sizeof bytes);
        }
        const auto found = groups_.find(key);
        if (found != groups_.end()) return found->second;
        Recording::Group g;
        g.first = static_cast<std::uint32_t>(rec_.grouped.size());
        g.size = static_cast<std::uint32_t>(group.size());
        g.star = starAt;
        rec_.grouped.insert(rec_.grouped.end(), group.begin(), group.end());
        rec_.groups.push_back(g);
        const auto number = static_cast<std::uint32_t>(rec_.groups.size());
        groups_.emplace(std::move(key), number);
        return number;
    }

    bool block(const Fields& t, Slot slot, Kind kind) {
        Access a;
        a.slot = slot;
        a.kind = kind;
        if (t.size() < 4 || !parseHex(t[2], 8, a.port)) return fail("zly numer portu");
        if (!parseCount(t[3], "n=", a.count)) return fail("po numerze portu oczekiwano n=LICZBA");
        std::size_t i = 4;
        if (isRead(kind)) {
            if (i >= t.size() || t[i] != "->") return fail("po n= odczytu oczekiwano ->");
            ++i;
        }
        if (t.size() - i != a.count) {
            return fail("blok n=" + std::to_string(a.count) + " ma " + std::to_string(t.size() - i) + " wartosci");
        }
        if (!budget(1)) return false;
        add(a, 1);
        const bool words = kind == Kind::ReadBlock32 || kind == Kind::WriteBlock32;
        return t.each(i, [&](std::string_view value) {
            std::uint32_t v;
            if (!parseHex(value, words ? 8 : 2, v)) return fail("zla wartosc '" + std::string(value) + "' w bloku");
            if (words) {
                std::uint8_t bytes[4];
                unpackPortWord(v, bytes);
                rec_.data.insert(rec_.data.end(), bytes, bytes + 4);
            } else {
                rec_.data.push_back(static_cast<std::uint8_t>(v));
            }
            return true;
        });
    }

    Recording& rec_;
    std::uint32_t line_;
    std::uint32_t where_ = 0;
    std::string& error_;
    std::map<std::string, std::uint32_t>& groups_;  // a group's bytes and * place, its number
};

}  // namespace

const char* slotName(Slot slot) { return slot == Slot::Direct ? "dir" : "lib"; }

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Read: return "R";
        case Kind::Write: return "W";
        case Kind::ReadBlock8: return "RB8";
        case Kind::WriteBlock8: return "WB8";
        case Kind::ReadBlock32: return "RB32";
        case Kind::WriteBlock32: return "WB32";
    }
    return "?";
}

std::size_t formatSingle(char* buffer, const Access& a) {
    std::size_t n = putText(buffer, slotName(a.slot));
    buffer[n++] = ' ';
    return n + formatBody(buffer + n, a, false);
}

void appendAccess(std::string& line, const Access& a, const std::uint8_t* data) {
    if (!isBlock(a.kind)) {
        char buf[64];
        line.append(buf, formatSingle(buf, a));
        return;
    }
    line += slotName(a.slot);
    line += ' ';
    line += kindName(a.kind);
    line += ' ';
    appendHex(line, a.port, portDigits(a.port));
    line += " n=" + std::to_string(a.count);
    if (isRead(a.kind)) line += " ->";
    const bool words = a.kind == Kind::ReadBlock32 || a.kind == Kind::WriteBlock32;
    line.reserve(line.size() + a.count * (words ? 9u : 3u));
    for (std::uint32_t i = 0; i < a.count; ++i) {
        line += ' ';
        if (words) {
            appendHex(line, packPortWord(data + 4u * i), 8);
        } else {
            appendHex(line, data[i], 2);
        }
    }
}

void appendFolded(std::string& text, const Access* a, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        // The group length that covers the most accesses from here, with at most one place whose
        // value changes from one round to the next; the shorter group on a tie.
        std::size_t bestPeriod = 1, bestRounds = 1;
        int bestStar = -1;
        for (std::size_t p = 1; p <= kLongestGroup && i + 2 * p <= count; ++p) {
            bool oneSlot = true;
            for (std::size_t j = 1; j < p; ++j) oneSlot = oneSlot && a[i + j].slot == a[i].slot;
            if (!oneSlot) break;
            int star = -1;
            std::size_t rounds = 1;
            std::size_t plainRounds = 0;  // the rounds before the first changed value
            for (; i + (rounds + 1) * p <= count; ++rounds) {
                const Access* round = a + i + rounds * p;
                bool fits = true;
                int roundStar = star;
                for (std::size_t j = 0; j < p && fits; ++j) {
                    if (!sameButValue(round[j], a[i + j])) {
                        fits = false;
                    } else if (round[j].value != a[i + j].value && static_cast<int>(j) != roundStar) {
                        if (roundStar >= 0) fits = false;
                        else roundStar = static_cast<int>(j);
                    }
                }
                if (!fits) break;
                if (roundStar >= 0 && star < 0) plainRounds = rounds;
                star = roundStar;
            }
            // A value that changes only in the last round (the end of a chunk) costs a value a
            // round: the group without it folds with no values at all.
            if (star >= 0 && plainRounds >= 2 && plainRounds + 1 >= rounds) {
                rounds = plainRounds;
                star = -1;
            }
            if (rounds >= 2 && rounds * p > bestRounds * bestPeriod) {
                bestPeriod = p;
                bestRounds = rounds;
                bestStar = star;
            }
        }
        char buf[64];
        if (bestRounds < 2) {
            text.append(buf, formatSingle(buf, a[i]));
            text += '\n';
            ++i;
            continue;
        }
        if (bestPeriod == 1 && bestStar < 0) {
            text.append(buf, formatSingle(buf, a[i]));
            text += " x" + std::to_string(bestRounds) + '\n';
        } else {
            text += slotName(a[i].slot);
            text += " loop n=" + std::to_string(bestRounds) + " {";
            for (std::size_t j = 0; j < bestPeriod; ++j) {
                text += j == 0 ? " " : " ; ";
                text.append(buf, formatBody(buf, a[i + j], static_cast<int>(j) == bestStar));
            }
            text += " }";
            if (bestStar >= 0) {
                for (std::size_t k = 0; k < bestRounds; ++k) {
                    text += ' ';
                    appendHex(text, a[i + k * bestPeriod + static_cast<std::size_t>(bestStar)].value, 2);
                }
            }
            text += '\n';
        }
        i += bestPeriod * bestRounds;
    }
}

struct RecordingParser::Groups {
    std::map<std::string, std::uint32_t> numbers;
};

RecordingParser::RecordingParser(Recording& recording) : rec_(recording), groups_(std::make_unique<Groups>()) {
    rec_ = Recording{};
}

RecordingParser::~RecordingParser() = default;

bool RecordingParser::feed(const char* text, std::size_t size) {
    if (failed_) return false;
    std::size_t pos = 0;
    while (pos < size) {
        const void* found = std::memchr(text + pos, '\n', size - pos);
        if (found == nullptr) {
            partial_.append(text + pos, size - pos);
            return true;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - text);
        bool ok;
        if (partial_.empty()) {
            ok = line(std::string_view(text + pos, end - pos));
        } else {
            partial_.append(text + pos, end - pos);
            ok = line(partial_);
            dropPartial();
        }
        if (!ok) {
            failed_ = true;
            return false;
        }
        pos = end + 1;
    }
    return true;
}

void RecordingParser::dropPartial() {
    // A long block's line is not held for the rest of the run.
    if (partial_.capacity() > (std::size_t{1} << 20)) {
        std::string().swap(partial_);
    } else {
        partial_.clear();
    }
}

bool RecordingParser::finish() {
    if (failed_) return false;
    if (partial_.empty()) return true;
    const bool ok = line(partial_);
    dropPartial();
    failed_ = !ok;
    return ok;
}

bool RecordingParser::line(std::string_view line) {
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) {
        error_ = std::to_string(lineNumber_) + ": znak NUL w wierszu";
        return false;
    }
    const Fields t(line, fields_);
    if (t.empty()) return true;
    if (t[0][0] == '#') {
        if (rec_.entries.empty() && rec_.releases == 0) {
            std::string_view h = line.substr(line.find('#') + 1);
            while (!h.empty() && h.front() == ' ') h.remove_prefix(1);
            rec_.header.emplace_back(h);
        }
        return true;
    }
    if (t[0] == "@") {
        std::string_view place = line.substr(line.find('@') + 1);
        while (!place.empty() && place.front() == ' ') place.remove_prefix(1);
        rec_.places.emplace_back(place);
        where_ = static_cast<std::uint32_t>(rec_.places.size() - 1);
        return true;
    }
    LineReader reader(rec_, lineNumber_, error_, groups_->numbers);
    return reader.read(t, where_);
}

bool parseRecording(const std::string& text, Recording& rec, std::string& error) {
    RecordingParser parser(rec);
    if (parser.feed(text.data(), text.size()) && parser.finish()) return true;
    error = parser.error();
    return false;
}

std::string describe(const Access& a, const std::uint8_t* data) {
    constexpr std::uint32_t kShown = 8;
    if (!isBlock(a.kind) || a.count <= kShown) {
        std::string s;
        appendAccess(s, a, data);
        return s;
    }
    Access cut = a;
    cut.count = kShown;
    std::string s;
    appendAccess(s, cut, data);
    const std::size_t n = s.find(" n=");
    s.replace(n, 3 + std::to_string(kShown).size(), " n=" + std::to_string(a.count));
    return s + " ...";
}

}  // namespace vorn::trace
