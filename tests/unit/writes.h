// Test helper: the writes the editor makes to standard output while a piece
// of code runs.  Standard output becomes a packet socket for the time, so
// each write() arrives as one record and write boundaries can be checked.
#ifndef WRITES_H
#define WRITES_H

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dalmo.h"

inline std::vector<std::string> capture_writes(const std::function<void()> &fn, bool flush = true)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0)
        return {};
    int big = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    fflush(stdout);
    int saved = dup(1);
    dup2(sv[0], 1);
    fn();
    if (flush)
        flushbuf();
    dup2(saved, 1);
    close(saved);
    close(sv[0]);
    std::vector<std::string> out;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            break;
        out.emplace_back(buf, (size_t)n);
    }
    close(sv[1]);
    return out;
}

inline std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &w : v)
        s += w;
    return s;
}

// Everything written while fn runs, as one string.
inline std::string capture_bytes(const std::function<void()> &fn)
{
    return joined(capture_writes(fn));
}

// A byte string shown with ESC as "E" and control bytes as \xNN, for messages.
inline std::string visible(const std::string &s)
{
    std::string v;
    char b[8];
    for (unsigned char c : s) {
        if (c == 0x1B)
            v += "E";
        else if (c < 32 || c >= 127) {
            snprintf(b, sizeof b, "\\x%02x", c);
            v += b;
        } else
            v += (char)c;
    }
    return v;
}

#endif
