/*
 * Tests the wizard's page sequencer without widgets. FakeShell records place, enter, status and
 * close calls and supplies the carrier index and the answer to the exit question. FakeRequests
 * records posted save and reload requests, and TNewAgentInstaller drives both. Parameterized
 * suites check the forward and backward routes for carriers 0 to 8 and a table of Back moves. The
 * other tests check status clearing, cancel, finish, restart and moves made before Start.
 */
#include "wizard/sequencer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/casename.h"

namespace velloran {
namespace {

using testkit::PrintTo;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using P = WizardPage;

// The wizard window without a window: records what the sequencer asks.
class FakeShell final : public WizardShell {
 public:
  void PlacePage(WizardPage page) override {
    log.push_back(std::string("place ") + WizardPageName(page));
  }
  void EnterPage(WizardPage page) override {
    log.push_back(std::string("enter ") + WizardPageName(page));
    entered.push_back(page);
  }
  int SelectedCarrierItem() const override { return carrier; }
  void ShowStatus(const std::string& text) override {
    status = text;
    log.push_back("status '" + text + "'");
  }
  std::string StatusText() const override { return status; }
  // The closed flag is set only when the installer's CloseQuery agrees, so it reflects the check a
  // real window close would make.
  void CloseWindow() override {
    log.push_back("close");
    if (installer && installer->CloseQuery()) closed = true;
  }
  void PostCloseWindow() override { log.push_back("post close"); }
  // Each call is counted, so tests can prove a path asked the question once or never.
  bool ConfirmExit() override {
    ++questions;
    return answer_yes;
  }

  TBaseInstaller* installer = nullptr;
  int carrier = 4;
  bool answer_yes = false;
  int questions = 0;
  bool closed = false;
  std::string status;
  std::vector<std::string> log;
  std::vector<WizardPage> entered;
};

class FakeRequests final : public WizardRequests {
 public:
  void PostSaveSettings() override { posted.push_back("save"); }
  void PostReloadSettings() override { posted.push_back("reload"); }
  std::vector<std::string> posted;
};

class Sequencer : public ::testing::Test {
 protected:
  // CloseWindow needs the installer, which is built after shell_. The pointer is therefore set in
  // the constructor body, once every member exists.
  Sequencer() { shell_.installer = &installer_; }

  // Next until the wizard finishes (at most 20 steps).
  void NextToTheEnd() {
    // The 20-step cap ends the loop if a route never finishes, so a broken route fails instead of
    // hanging.
    for (int i = 0; i < 20 && !installer_.Finished(); ++i) installer_.GoNext();
  }

  FakeShell shell_;
  FakeRequests requests_;
  // Declared after shell_ and requests_ because it holds references to them, and members are built
  // in declaration order.
  TNewAgentInstaller installer_{shell_, requests_};
};

struct CarrierPath {
  const char* name;
  int carrier;
  std::vector<WizardPage> forward;   // pages entered from Start to the task page
  std::vector<WizardPage> backward;  // pages entered by Back from the task page
};

std::string PathName(const ::testing::TestParamInfo<CarrierPath>& info) { return info.param.name; }

const std::vector<WizardPage> kNumberPath = {P::kWelcome, P::kCarrier, P::kNumber,
                                             P::kServer,  P::kMeeting, P::kTask};
// Back from the task page goes to the meeting page and then straight to the number page, skipping
// the server page.
const std::vector<WizardPage> kNumberBack = {P::kMeeting, P::kNumber, P::kCarrier, P::kWelcome};

// There is one entry per carrier index, 0 to 8. Only index 1 adds the region page, and only index
// 8 replaces the number page with the custom address page.
const CarrierPath kCarrierPaths[] = {
    {"ATT", 0, kNumberPath, kNumberBack},
    {"Cingular",
     1,
     {P::kWelcome, P::kCarrier, P::kRegion, P::kNumber, P::kServer, P::kMeeting, P::kTask},
     {P::kMeeting, P::kNumber, P::kRegion, P::kCarrier, P::kWelcome}},
    {"Nextel", 2, kNumberPath, kNumberBack},
    {"PrimeCo", 3, kNumberPath, kNumberBack},
    {"SprintPCS", 4, kNumberPath, kNumberBack},
    {"Verizon", 5, kNumberPath, kNumberBack},
    {"VoiceStream", 6, kNumberPath, kNumberBack},
    {"Qwest", 7, kNumberPath, kNumberBack},
    {"Other",
     8,
     {P::kWelcome, P::kCarrier, P::kCustomAddress, P::kServer, P::kMeeting, P::kTask},
     {P::kMeeting, P::kCustomAddress, P::kCarrier, P::kWelcome}},
};

class CarrierPaths : public Sequencer, public ::testing::WithParamInterface<CarrierPath> {};

TEST_P(CarrierPaths, NextWalksThePagesAndDoneSavesAndCloses) {
  shell_.carrier = GetParam().carrier;
  installer_.Start();
  NextToTheEnd();
  EXPECT_THAT(shell_.entered, ElementsAreArray(GetParam().forward));
  EXPECT_TRUE(installer_.Finished());
  // The window close is posted as the last step after Done, and save is posted exactly once.
  EXPECT_EQ(shell_.log.back(), "post close");
  EXPECT_THAT(requests_.posted, ElementsAre("save"));
  // The close that follows Done asks nothing and reloads nothing.
  EXPECT_TRUE(installer_.CloseQuery());
  EXPECT_EQ(shell_.questions, 0);
  EXPECT_THAT(requests_.posted, ElementsAre("save"));
}

TEST_P(CarrierPaths, BackFromTheTaskPageWalksToTheWelcomePage) {
  shell_.carrier = GetParam().carrier;
  installer_.Start();
  // ShowPage jumps straight to the task page. The entered list is then cleared so only the Back
  // moves are compared.
  installer_.ShowPage(P::kTask);
  shell_.entered.clear();
  // Ten Backs exceed every route's four or five steps. The extra ones, made on the welcome page,
  // must enter no page.
  for (int i = 0; i < 10; ++i) installer_.GoBack();
  EXPECT_THAT(shell_.entered, ElementsAreArray(GetParam().backward));
  EXPECT_EQ(installer_.CurrentPage(), P::kWelcome);
  EXPECT_FALSE(installer_.Finished());
  EXPECT_TRUE(requests_.posted.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryCarrier, CarrierPaths, ::testing::ValuesIn(kCarrierPaths), PathName);

struct BackCase {
  const char* name;
  WizardPage from;
  int carrier;
  std::optional<WizardPage> to;
};

class BackTable : public ::testing::TestWithParam<BackCase> {};

// The moves where Back is not the reverse of Next.
TEST_P(BackTable, LeadsWhereTheTableSays) {
  // PageBefore returns an optional, and nullopt means there is no page before. Carrier -1, meaning
  // no item selected, still leads back from the number page to the carrier page.
  EXPECT_EQ(PageBefore(GetParam().from, GetParam().carrier), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, BackTable,
    ::testing::Values(BackCase{"ServerToCarrierAfterNumber", P::kServer, 4, P::kCarrier},
                      BackCase{"ServerToCarrierAfterCustomAddress", P::kServer, 8, P::kCarrier},
                      BackCase{"ServerToCarrierAfterRegion", P::kServer, 1, P::kCarrier},
                      BackCase{"MeetingSkipsServerToNumber", P::kMeeting, 1, P::kNumber},
                      BackCase{"MeetingSkipsServerToCustomAddress", P::kMeeting, 8,
                               P::kCustomAddress},
                      BackCase{"NumberWithoutCarrierToCarrier", P::kNumber, -1, P::kCarrier},
                      BackCase{"WelcomeHasNoBack", P::kWelcome, 4, std::nullopt}),
    [](const ::testing::TestParamInfo<BackCase>& info) { return info.param.name; });

// The carrier item is read on each move, not kept. Changing shell_.carrier between moves changes
// the route: 8 leads to the custom address page and 1 to the region page.
TEST_F(Sequencer, CarrierItemIsReadAtTheMomentOfTheMove) {
  installer_.Start();
  installer_.GoNext();  // carrier page
  shell_.carrier = 8;
  installer_.GoNext();
  EXPECT_EQ(installer_.CurrentPage(), P::kCustomAddress);
  installer_.GoBack();
  shell_.carrier = 1;
  installer_.GoNext();
  EXPECT_EQ(installer_.CurrentPage(), P::kRegion);
}

TEST_F(Sequencer, ShowPageClearsTheStatusLineBeforeThePageIsPlacedAndEntered) {
  shell_.status = "*** ER something";
  installer_.Start();
  // The status is cleared before the page is placed and entered, so a message left from earlier
  // never shows on the new page.
  EXPECT_THAT(shell_.log, ElementsAre("status ''", "place welcome", "enter welcome"));
  EXPECT_EQ(installer_.GetStatus(), "");
}

TEST_F(Sequencer, CancelAnsweredNoKeepsThePageAndReloadsNothing) {
  installer_.Start();
  installer_.GoNext();
  installer_.CancelWizard();
  EXPECT_EQ(shell_.questions, 1);
  EXPECT_FALSE(shell_.closed);
  EXPECT_EQ(installer_.CurrentPage(), P::kCarrier);
  // What the pages wrote stays: the main window is not asked to reload.
  EXPECT_TRUE(requests_.posted.empty());
}

TEST_F(Sequencer, CancelAnsweredYesClosesAndReloads) {
  shell_.answer_yes = true;
  installer_.Start();
  installer_.GoNext();
  installer_.CancelWizard();
  EXPECT_EQ(shell_.questions, 1);
  EXPECT_TRUE(shell_.closed);
  // Answering Yes closes the window through CloseQuery and posts exactly one reload.
  EXPECT_THAT(requests_.posted, ElementsAre("reload"));
}

TEST_F(Sequencer, EveryRunStartsUnfinished) {
  installer_.Start();
  NextToTheEnd();
  ASSERT_TRUE(installer_.Finished());
  // The list is cleared so the second run's check sees only its own request. After a finished run,
  // Start must reset Finished, so Cancel asks again.
  requests_.posted.clear();

  installer_.Start();
  EXPECT_FALSE(installer_.Finished());
  EXPECT_EQ(installer_.CurrentPage(), P::kWelcome);
  shell_.answer_yes = true;
  installer_.CancelWizard();
  EXPECT_EQ(shell_.questions, 1);
  EXPECT_THAT(requests_.posted, ElementsAre("reload"));
}

TEST_F(Sequencer, FinishWizardClosesWithoutAQuestion) {
  installer_.Start();
  // FinishWizard closes through CloseQuery without a question and posts nothing. The save comes
  // from Done reached by GoNext, as the carrier path test shows.
  installer_.FinishWizard();
  EXPECT_TRUE(installer_.Finished());
  EXPECT_TRUE(shell_.closed);
  EXPECT_EQ(shell_.questions, 0);
  EXPECT_TRUE(requests_.posted.empty());
}

TEST_F(Sequencer, MovesBeforeStartDoNothing) {
  // Neither move reaches the shell before Start: no page is placed or entered and no status is
  // shown.
  installer_.GoNext();
  installer_.GoBack();
  EXPECT_TRUE(shell_.log.empty());
  EXPECT_FALSE(installer_.Finished());
}

}  // namespace
}  // namespace velloran
