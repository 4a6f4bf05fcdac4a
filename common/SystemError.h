// The system's reason for a failed call (an errno value) as a short Polish text without
// diacritics, shared by vorn and vorn-promgen, so a Polish message never carries the C
// library's English text. Values it does not know are named by their number.
#pragma once

#include <string>

namespace vorn {

std::string systemErrorText(int errnoValue);

}  // namespace vorn
