// The message of the EOleException a call raises, for tests of the store's
// refusals.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/outlook/outlook.h"

namespace velloran::testkit {

// The message of the EOleException `call` raises; a test failure (and an
// empty text) when it raises none.
inline std::string OleError(const std::function<void()>& call) {
  try {
    call();
  } catch (const EOleException& e) {
    return e.what();
  }
  ADD_FAILURE() << "no EOleException";
  return {};
}

}  // namespace velloran::testkit
