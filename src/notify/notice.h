// A notice on its way to the phone: what kind of notice it is, its subject
// in each style, and until when a send that failed for a passing reason is
// tried again.
#pragma once

#include <cstdint>
#include <string>

#include "core/datetime.h"

namespace velloran {

// The kinds of notice; the numbers are those stored in RETRY.CLD.
enum class NoticeKind : std::uint8_t {
  kMeeting = 1,  // a meeting reminder
  kTask = 2,     // a task notice (reminder, pre-due or past-due)
  kMorning = 3,  // "First:", the first meeting of the day
  kEvening = 4,  // "Tommorrows:", the first meeting of the next day
  kUrgent = 5,   // the forward of an urgent e-mail
};

// How notices read: as the state files keep them, or as a person would
// write them (setting NoticeStyle).
enum class TNoticeStyle : std::uint8_t { nsClassic = 0, nsReadable = 1 };

struct TNotice {
  NoticeKind Kind = NoticeKind::kMeeting;
  // The subject in the classic style: the texts the state files keep.
  std::string Text;
  // The same notice in the readable style; empty: as Text.
  std::string Readable;
  // A send that failed for a passing reason is tried again before this
  // moment, and not from it on.
  TDateTime RetryUntil = 0;

  // The subject to send in `style`.
  const std::string& Subject(TNoticeStyle style) const {
    return style == TNoticeStyle::nsReadable && !Readable.empty() ? Readable : Text;
  }
};

}  // namespace velloran
