// velloran --discover against real CalDAV servers: the user's calendars with
// their names, components and URLs ready for --set, and a refused password.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/caldav/caldavserver.h"
#include "support/program.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::HasSubstr;
using testkit::CalDavServerKind;
using testkit::CalDavTestServer;

class Discover : public ::testing::TestWithParam<CalDavServerKind> {
 protected:
  // Runs the program with `password` as the line on its standard input.
  int Run(const std::string& server, const std::string& password) {
    testkit::WriteFileBytes(home_ / "password", password + "\n");
    testkit::Program program(VELLORAN_BINARY, home_,
                             {"--discover", server, CalDavTestServer::kUser}, {}, nullptr,
                             home_ / "password");
    return program.Wait(std::chrono::seconds(60));
  }
  std::string Out() const { return testkit::ReadFileBytes(home_ / "stdout"); }
  std::string Err() const { return testkit::ReadFileBytes(home_ / "stderr"); }

  testkit::TempDir home_;
};

TEST_P(Discover, ListsTheUsersCalendarsWithTheirUrls) {
  CalDavTestServer server(GetParam(), home_ / "server");
  const std::string work = server.MakeCalendar("work");
  const std::string chores = server.MakeCalendar("chores");
  ASSERT_EQ(Run(server.Origin() + "/", CalDavTestServer::kPassword), 0) << Err();
  // Each calendar's line, its components (Xandikos names more than were
  // asked for), then its URL.
  for (const auto& [name, url] : {std::pair{"work", work}, std::pair{"chores", chores}}) {
    const std::string line = std::string("  ") + name + " (VEVENT, VTODO";
    const std::size_t at = Out().find(line);
    ASSERT_NE(at, std::string::npos) << Out();
    EXPECT_EQ(Out().find("\n    " + url + "\n", at), Out().find('\n', at)) << Out();
  }
  EXPECT_THAT(Out(), Not(HasSubstr(CalDavTestServer::kPassword)));
}

TEST_P(Discover, AWrongPasswordIsAClearError) {
  CalDavTestServer server(GetParam(), home_ / "server");
  EXPECT_EQ(Run(server.Origin() + "/", "wrong"), 1);
  EXPECT_THAT(Err(), HasSubstr("refused the user name or password (401)"));
}

TEST(DiscoverUsage, PlainHttpToAnotherMachineIsRefused) {
  testkit::TempDir home;
  testkit::Program program(VELLORAN_BINARY, home,
                           {"--discover", "http://cloud.example.org/", "me"});
  EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 64);
  EXPECT_THAT(testkit::ReadFileBytes(home / "stderr"),
              HasSubstr("only for a server on this machine"));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Discover, ::testing::Values(CalDavServerKind::kRadicale, CalDavServerKind::kXandikos),
    [](const auto& info) { return std::string(testkit::CalDavServerName(info.param)); });

}  // namespace
}  // namespace velloran
