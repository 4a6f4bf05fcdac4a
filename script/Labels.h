// Jumps and the counted loop over the open script.
#pragma once

#include <cstdint>

#include "script/ScriptFile.h"

namespace vorn {

// The loop counter shared by every loop line; -1 when no loop runs.
extern std::int32_t loopCounter;

// Moves the script to the line after the label; ends the run when there is none.
void jumpToLabel(ScriptFile& script, const char* label);

// One step of the loop; returns the counter after the step.
std::int32_t loopCommand(ScriptFile& script, const char* label, std::int32_t count);

}  // namespace vorn
