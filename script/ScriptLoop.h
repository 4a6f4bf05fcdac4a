// The script loop's step: the next line as the run takes it, which the run and the checker
// share. The rules of preparation and split are in LineRules.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "script/LineRules.h"
#include "script/ScriptFile.h"

namespace vorn {

// The next line of the script, read, prepared and split as the run does it. raw, when given
// (kLineCapacity bytes), receives the line as read, before preparation.
inline ScriptLine readScriptLine(ScriptFile& file, char* line, char* word, const char** rest, char* raw = nullptr) {
    return file.readCommandLine(line, word, rest, raw);
}

}  // namespace vorn
