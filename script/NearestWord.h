// "Did you mean": the known word nearest to a mistyped one, for the checker's hints. Near means
// few edits (a letter added, dropped, changed or two swapped), letter case not counted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The candidate closest to word within the edits its length allows (none up to 2 letters, 1 up
// to 4, else 2), the first of equals; "" when none is that close or word is one of them.
std::string nearestWord(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace vorn
