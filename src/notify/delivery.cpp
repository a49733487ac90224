#include <stdexcept>

#include "processor/processor.h"

namespace velloran {

void TOutlookProcessor::DeliverMessage(const std::string&, const std::string&, const std::string&) {
  throw std::runtime_error("The mail transport is not built yet");
}

}  // namespace velloran
