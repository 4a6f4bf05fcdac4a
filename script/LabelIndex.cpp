// Open addressing with linear probing, at most two thirds full: a jump to a label not taken
// before costs one hash of its name and, mostly, one comparison.
#include "script/LabelIndex.h"

#include <cstring>
#include <functional>

namespace vorn {

void LabelIndex::clear() {
    std::vector<Entry>().swap(entries_);
    std::vector<std::uint32_t>().swap(slots_);
    mask_ = 0;
}

void LabelIndex::reserve(std::size_t count) { entries_.reserve(count); }

std::size_t LabelIndex::hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

void LabelIndex::seal(const char* text) {
    std::size_t size = 4;
    while (size < entries_.size() + entries_.size() / 2) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const std::string_view name(text + e.name, e.length);
        std::size_t s = hashOf(name) & mask_;
        for (;; s = (s + 1) & mask_) {
            if (slots_[s] == 0) {
                slots_[s] = static_cast<std::uint32_t>(i + 1);
                break;
            }
            const Entry& there = entries_[slots_[s] - 1];
            if (there.length == e.length && std::memcmp(text + there.name, name.data(), e.length) == 0) break;
        }
    }
}

const LabelIndex::Entry* LabelIndex::find(const char* text, std::string_view name) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t s = hashOf(name) & mask_; slots_[s] != 0; s = (s + 1) & mask_) {
        const Entry& e = entries_[slots_[s] - 1];
        if (e.length == name.size() && std::memcmp(text + e.name, name.data(), name.size()) == 0) return &e;
    }
    return nullptr;
}

}  // namespace vorn
