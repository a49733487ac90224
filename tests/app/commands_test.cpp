// The application's title, worked out from the executable's path.
#include "app/commands.h"

#include <gtest/gtest.h>

namespace velloran {
namespace {

struct TitleCase {
  const char* name;
  const char* executable;
  const char* title;
};

void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.executable; }

class ApplicationTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitleTest, FileNameCutBeforeItsFirstDotAndLoweredAfterItsFirstCharacter) {
  EXPECT_EQ(ApplicationTitle(GetParam().executable), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ApplicationTitleTest,
    ::testing::Values(TitleCase{"UpperCaseWithExtension", "/opt/VELLORAN.EXE", "Velloran"},
                      TitleCase{"PlainName", "/usr/bin/velloran", "velloran"},
                      TitleCase{"NoFolder", "Velloran", "Velloran"},
                      TitleCase{"SeveralDots", "./build/Vell.Oran.bin", "Vell"},
                      TitleCase{"DotInTheFolderOnly", "/home/a.b/VelLoran", "Velloran"},
                      TitleCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran
