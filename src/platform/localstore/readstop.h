// A program that is stopping ends the store's long reads early: a large
// calendar file takes seconds to parse and map, and a stop must not wait
// for it. Once StopReading was called, every parse of a calendar file
// (checked between its lines) and every item mapped from one raises
// EReadStopped; nothing read that way is kept, so nothing half read is ever
// taken for the file's content. The request holds until ResumeReading
// (a new run of the processor in the same process).
#pragma once

#include <stdexcept>

namespace velloran {

// A read ended because the program is stopping. Not a fault of the file.
class EReadStopped : public std::runtime_error {
 public:
  EReadStopped() : std::runtime_error("The read was stopped: Velloran is stopping.") {}
};

// Any thread, async-signal-safe.
void StopReading() noexcept;
void ResumeReading() noexcept;
bool ReadingStopped() noexcept;

// Raises EReadStopped once StopReading was called.
void ThrowIfReadingStopped();

}  // namespace velloran
