// The UDP socket of a test's own name server: 127.0.0.1 port 53, where the
// resolv.conf of enterPrivateNameService() points.
#pragma once

// A plain socket: Qt's would consult the proxy settings on a thread of its
// own. Returns the descriptor (close-on-exec), or -1 when the port is taken
// or the process may not bind it.
int openNameServerSocket();
