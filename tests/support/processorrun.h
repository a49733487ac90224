// A processor over the fake store, its passes driven by a scripted wait.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "processor/processor.h"
#include "support/fakehost.h"
#include "support/outlook/fakeoutlook.h"
#include "support/scriptedwaiter.h"
#include "support/tempdir.h"

namespace velloran::testkit {

// A processor over the fake store, driven by a scripted wait.
class ProcessorRun : public ::testing::Test {
 protected:
  ProcessorRun() : clock_(EncodeDate(2026, 12, 14) + EncodeTime(10, 0)), waiter_(clock_) {}

  // Starts the processor; `on_wait` runs at each wait (1, 2, ...). Returns
  // when the run has ended.
  void Run(std::function<void(TOutlookProcessor&, int)> on_wait, bool debug_on = true) {
    ProcessorOptions options;
    options.state_folder = dir_.path();
    options.connector = store_.Connector();
    options.waiter = &waiter_;
    options.load_pause = std::chrono::milliseconds(0);
    options.debug_on = debug_on;
    waiter_.on_wait = [this, on_wait](int n) { on_wait(*processor_, n); };
    Start(options);
    processor_->WaitForEnd();
  }

  // Creates and starts the processor; callbacks on its thread reach it
  // through Started().
  void Start(const ProcessorOptions& options) {
    processor_ = std::make_unique<TOutlookProcessor>(host_, clock_, options);
    processor_->Start();
  }
  TOutlookProcessor& Started() { return *processor_; }

  // The logged messages without their time stamps.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const std::string& line : processor_->Log().Lines()) {
      const size_t at = line.find(": ");
      out.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return out;
  }

  int CountStatus(const std::string& text) const {
    int n = 0;
    for (const std::string& s : host_.StatusTexts()) n += s == text;
    return n;
  }

  TempDir dir_;
  FakeClock clock_;
  ScriptedWaiter waiter_;
  FakeHost host_;
  FakeOutlook store_;
  std::unique_ptr<TOutlookProcessor> processor_;
};

}  // namespace velloran::testkit
