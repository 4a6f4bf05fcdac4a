// Names of value-parameterized cases that are the same from build to build and say what the
// case is: its index, then the words of a text of the case (letters and digits kept, the
// operators of the script spelled out, anything else a separator). Without a generator,
// GoogleTest would name a case by the raw bytes of its parameter, pointers included.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

#include "board/model/ModelOptions.h"

namespace vorn::test {

inline std::string caseName(std::size_t index, std::string_view text) {
    static constexpr struct {
        char symbol;
        const char* word;
    } kSymbols[] = {{'=', "eq"},  {'+', "plus"}, {'-', "minus"}, {'*', "times"}, {'/', "div"}, {'&', "and"},
                    {'|', "or"},  {'^', "xor"},  {'<', "lt"},    {'>', "gt"},    {'!', "not"}, {':', "colon"},
                    {'?', "ask"}, {'.', "dot"}};
    std::string name = std::to_string(index);
    bool inWord = false;
    for (char ch : text) {
        if (name.size() >= 60) break;
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            if (!inWord) name += '_';
            name += ch;
            inWord = true;
            continue;
        }
        inWord = false;
        for (const auto& s : kSymbols) {
            if (s.symbol == ch) {
                name += '_';
                name += s.word;
            }
        }
    }
    return name;
}

inline const char* boardName(ModelBoard board) {
    switch (board) {
        case ModelBoard::Xsv300: return "Xsv300";
        case ModelBoard::Xsv800: return "Xsv800";
        case ModelBoard::Xsb: return "Xsb";
    }
    return "board";
}

}  // namespace vorn::test
