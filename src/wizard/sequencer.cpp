/*
 * Holds the page tables and the sequencer's run state. PageAfter and PageBefore map a page and the
 * selected carrier item to the next or previous page. TBaseInstaller asks the shell to place and
 * enter pages, and it tracks the current page and whether the run finished. CloseQuery uses that
 * flag to decide whether to ask the user and whether to request a reload. TNewAgentInstaller's
 * GoNext sets the flag before closing, so a finished run closes without a question.
 */
#include "wizard/sequencer.h"

namespace velloran {

const char* WizardPageName(WizardPage page) {
  switch (page) {
    case WizardPage::kWelcome:
      return "welcome";
    case WizardPage::kCarrier:
      return "carrier";
    case WizardPage::kRegion:
      return "region";
    case WizardPage::kNumber:
      return "number";
    case WizardPage::kCustomAddress:
      return "custom address";
    case WizardPage::kServer:
      return "server";
    case WizardPage::kMeeting:
      return "meeting";
    case WizardPage::kTask:
      return "task";
  }
  // Reached only for a value outside the enum's named pages.
  return "?";
}

std::optional<WizardPage> PageAfter(WizardPage current, int carrier_item) {
  switch (current) {
    case WizardPage::kWelcome:
      return WizardPage::kCarrier;
    case WizardPage::kCarrier:
      // Item 1 leads to the region page and item 8 to the custom address page. Any other item,
      // including -1 for none, leads to the number page.
      if (carrier_item == kCingularCarrierItem) return WizardPage::kRegion;
      if (carrier_item == kOtherCarrierItem) return WizardPage::kCustomAddress;
      return WizardPage::kNumber;
    case WizardPage::kRegion:
      return WizardPage::kNumber;
    case WizardPage::kCustomAddress:
    case WizardPage::kNumber:
      return WizardPage::kServer;
    case WizardPage::kServer:
      return WizardPage::kMeeting;
    case WizardPage::kMeeting:
      return WizardPage::kTask;
    case WizardPage::kTask:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<WizardPage> PageBefore(WizardPage current, int carrier_item) {
  switch (current) {
    case WizardPage::kWelcome:
      return std::nullopt;
    case WizardPage::kCarrier:
      return WizardPage::kWelcome;
    case WizardPage::kRegion:
      return WizardPage::kCarrier;
    case WizardPage::kNumber:
      return carrier_item == kCingularCarrierItem ? WizardPage::kRegion : WizardPage::kCarrier;
    case WizardPage::kCustomAddress:
    case WizardPage::kServer:
      return WizardPage::kCarrier;
    case WizardPage::kMeeting:
      return carrier_item == kOtherCarrierItem ? WizardPage::kCustomAddress : WizardPage::kNumber;
    case WizardPage::kTask:
      return WizardPage::kMeeting;
  }
  return std::nullopt;
}

TBaseInstaller::TBaseInstaller(WizardShell& shell, WizardRequests& requests)
    : shell_(shell), requests_(requests) {}

void TBaseInstaller::Start() {
  // Every run starts unfinished, so the close question and the reload on
  // cancel apply to each run, not only to the first of the program's life.
  finished_ = false;
  // The current page is cleared first, so during the first PlacePage of a run no page counts as
  // current.
  current_.reset();
  ShowPage(FirstPage());
}

void TBaseInstaller::ShowPage(WizardPage page) {
  SetStatus("");
  shell_.PlacePage(page);
  // The new page becomes current before EnterPage runs, so a PageEnter that reads CurrentPage sees
  // its own page.
  current_ = page;
  shell_.EnterPage(page);
}

// finished_ is left as it is, so an unfinished run still gets the exit question from CloseQuery.
void TBaseInstaller::CancelWizard() { shell_.CloseWindow(); }

void TBaseInstaller::FinishWizard() {
  finished_ = true;
  shell_.CloseWindow();
}

bool TBaseInstaller::CloseQuery() {
  if (finished_) return true;
  if (!shell_.ConfirmExit()) return false;
  // Only a wizard that really closes unfinished throws the pages' values
  // away; after No the user goes on with what the pages already hold.
  requests_.PostReloadSettings();
  return true;
}

void TNewAgentInstaller::GoBack() {
  // Before Start there is no current page, so Back does nothing.
  if (!current_) return;
  if (const auto page = PageBefore(*current_, shell_.SelectedCarrierItem())) ShowPage(*page);
}

void TNewAgentInstaller::GoNext() {
  if (!current_) return;
  if (const auto page = PageAfter(*current_, shell_.SelectedCarrierItem())) {
    ShowPage(*page);
    return;
  }
  // finished_ is set before the close is posted, so the close request that follows passes
  // CloseQuery without a question and without a reload.
  finished_ = true;
  shell_.PostCloseWindow();
  requests_.PostSaveSettings();
}

}  // namespace velloran
