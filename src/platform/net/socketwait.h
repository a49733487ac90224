// Waiting on a socket with a time limit.
#pragma once

#include <chrono>

namespace velloran {

// Waits until the socket reports one of `events` (poll events) or the
// deadline passes; a deadline already past only looks. Returns the events
// reported (error and hang-up included), 0 when the deadline passed first.
// Raises the socket error of a failed wait.
short WaitForSocket(int socket, short events, std::chrono::steady_clock::time_point deadline);

}  // namespace velloran
