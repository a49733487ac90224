/*
 * Waits on one socket with poll until the events come or a fixed deadline passes, retrying after
 * signal interruptions.
 */
#include "platform/net/socketwait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/net/neterrors.h"

namespace velloran {
namespace {

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  // Rounding up keeps 0.4 ms left as a 1 ms wait instead of 0. The clamp turns a deadline already
  // past into 0, a poll that only looks, and caps very long waits at INT_MAX.
  const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

short WaitForSocket(int socket, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd watched{socket, events, 0};
    const int ready = poll(&watched, 1, MillisecondsUntil(deadline));
    if (ready > 0) return watched.revents;
    if (ready == 0) return 0;
    // After EINTR the loop polls again with the time left to the same deadline, so interruptions
    // do not stretch the wait.
    if (errno != EINTR) throw SocketErrorFromSystem(errno);
  }
}

}  // namespace velloran
