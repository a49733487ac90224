// System errors mapped to the socket error numbers and texts users see.
#include "platform/net/neterrors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace velloran {
namespace {

struct ErrnoCase {
  int system_error;
  int number;
  const char* message;
};

TEST(SocketErrors, SystemErrorsMapToTheTable) {
  // A mapped error reads "Socket Error # N\r\n" followed by the table's text, and the texts are
  // compared exactly. The EWOULDBLOCK text ends in a space and the ENOTEMPTY text has no period.
  const ErrnoCase cases[] = {
      {ECONNREFUSED, 10061, "Socket Error # 10061\r\nConnection refused."},
      {ETIMEDOUT, 10060, "Socket Error # 10060\r\nConnection timed out."},
      {ECONNRESET, 10054, "Socket Error # 10054\r\nConnection reset by peer."},
      {ENETUNREACH, 10051, "Socket Error # 10051\r\nNetwork is unreachable."},
      {EHOSTUNREACH, 10065, "Socket Error # 10065\r\nNo route to host."},
      {ENETDOWN, 10050, "Socket Error # 10050\r\nNetwork is down."},
      {EADDRINUSE, 10048, "Socket Error # 10048\r\nAddress already in use."},
      {EWOULDBLOCK, 10035, "Socket Error # 10035\r\nOperation would block. "},
      {EPIPE, 10058, "Socket Error # 10058\r\nCannot send or receive after socket is closed."},
      {ENOTEMPTY, 10066, "Socket Error # 10066\r\nDirectory not empty"},
  };
  for (const ErrnoCase& c : cases) {
    const ESocketError error = SocketErrorFromSystem(c.system_error);
    EXPECT_EQ(error.ErrorCode(), c.number) << c.message;
    // EXPECT_STREQ compares the C strings' contents, not their pointers.
    EXPECT_STREQ(error.what(), c.message);
  }
}

TEST(SocketErrors, NumbersOutsideTheTableHaveAnEmptyText) {
  // 11001 is not in the table, so only the prefix and the line break remain.
  EXPECT_STREQ(ESocketError(11001).what(), "Socket Error # 11001\r\n");
  // On its own, an unlisted number's text is the empty string.
  EXPECT_EQ(SocketErrorText(10003), "");
  // A system error without a number in the table keeps its own value, and
  // like any number outside the table has an empty text.
  const ESocketError unmapped = SocketErrorFromSystem(ENOMEM);
  EXPECT_EQ(unmapped.ErrorCode(), ENOMEM);
  // what() is compared as a std::string here, because the expected text is built at run time.
  EXPECT_EQ(unmapped.what(), "Socket Error # " + std::to_string(ENOMEM) + "\r\n");
}

TEST(SocketErrors, FixedTextsOfTheConnectionErrors) {
  // These connection errors carry fixed texts with no "Socket Error #" prefix.
  EXPECT_STREQ(EConnClosedGracefully().what(), "Connection Closed Gracefully.");
  EXPECT_STREQ(EAlreadyConnected().what(), "Already connected.");
  EXPECT_STREQ(EInvalidSocket().what(), "Cannot allocate socket.");
  EXPECT_STREQ(ECouldNotBindSocket().what(),
               "Could not bind socket. Address and port are already in use.");
}

}  // namespace
}  // namespace velloran
