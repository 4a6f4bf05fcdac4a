// vorn --serve-port: the serving side of a port on another machine. Reads requests on
// standard input, carries them out on the local port with the protocol each one's port mode
// picks, and answers on standard output; what the protocols print travels back in the
// replies, a fatal error as a reply of its own. The port is given back the safe way at the
// end of input, on a lost connection, on an error and on the end signals.
#pragma once

#include "board/PortFactory.h"

namespace vorn::remote {

// Returns the exit code: 0 at the end of input or a goodbye, 255 on a broken connection.
int servePort(const PortSettings& local);
// The same on handles already open (in: the requests, out: the replies), the standard streams
// left as they are. The end hooks and the fatal relay are this server's from here on.
int serveFrames(const PortSettings& local, int in, int out);

}  // namespace vorn::remote
