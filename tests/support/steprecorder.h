// A pass step's surroundings for tests: a fake clock, and a record of the
// log lines, status texts and notices a step produced.
#pragma once

#include <string>
#include <vector>

#include "processor/passstep.h"
#include "support/fakeclock.h"

namespace velloran::testing {

class StepRecorder {
 public:
  explicit StepRecorder(TDateTime now) : clock(now) {}

  PassStepContext Context() {
    return PassStepContext{clock, [this](const std::string& line) { log.push_back(line); },
                           [this](const std::string& text) { status.push_back(text); },
                           [this] { return terminated; }};
  }
  NoticeSender Sender() {
    return [this](const std::string& subject) { sent.push_back(subject); };
  }

  FakeClock clock;
  bool terminated = false;
  std::vector<std::string> log;
  std::vector<std::string> status;
  std::vector<std::string> sent;
};

}  // namespace velloran::testing
