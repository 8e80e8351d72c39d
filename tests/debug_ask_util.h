// Scripts that talk to a running product's debug server, for the product tests of every folder.
#pragma once

namespace debug_ask {

// The start of a script that talks to a running product's debug server: argv
// begins with the port and the product's log; ask(line) sends one request and
// answers the reply; wait_listening(seconds) waits until the log says it listens.
inline constexpr const char* kDebugAskPrelude = R"PY(
import json, socket, sys, time
port, log = int(sys.argv[1]), sys.argv[2]
def ask(line):
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    s.sendall(line.encode() + b"\n")
    reply = b""
    while True:
        d = s.recv(65536)
        if not d:
            break
        reply += d
    s.close()
    return reply.decode()
def wait_listening(seconds):
    end = time.time() + seconds
    while True:
        text = open(log, errors="replace").read()
        if "LISTENING on 127.0.0.1:%d\n" % port in text:
            return
        # Another process took the port between its choice and the bind: the runner picks another.
        if "bind(%d) FAILED" % port in text:
            sys.exit(75)
        if time.time() > end:
            sys.exit("no debug server on %d" % port)
        time.sleep(0.05)
)PY";

}  // namespace debug_ask
