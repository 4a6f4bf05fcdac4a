// The signals that end a run from outside, as one set, for the Linux files that hold them
// out or let them in.
#pragma once

#include <signal.h>

namespace vorn::platform {

sigset_t endSignalSet();

}  // namespace vorn::platform
