// The iCalendar reading and mapping: any bytes as a single-file calendar or
// task list (the first byte chooses which), every item read with every
// member the processor uses, recurring appointments walked to their next
// occurrence, recurring tasks advanced. Nothing may crash, hang or run
// past the sanitizers.
#include "fuzz/fuzzsupport.h"
#include "platform/localstore/icalsource.h"
#include "platform/localstore/icaltext.h"
#include "processor/recurrence.h"

namespace velloran::fuzz {
namespace {

SourceContext QuietContext() {
  return SourceContext{std::make_shared<ParseCounter>(0), std::make_shared<ListingCounter>(0),
                       [] { return std::chrono::system_clock::now(); },
                       [] { return std::chrono::steady_clock::now(); }};
}

void ReadAppointment(OutlookItem& item) {
  (void)item.Subject();
  (void)item.Start();
  (void)item.Location();
  (void)item.Body();
  (void)item.ReminderMinutesBeforeStart();
  if (!item.IsRecurring()) return;
  try {
    std::shared_ptr<RecurrencePattern> pattern = item.GetRecurrencePattern();
    (void)NextOccurrence(*pattern, EncodeDate(2026, 3, 15) + EncodeTime(9, 30),
                         [](const std::string&) {});
  } catch (const EOleException&) {
    // A rule no pattern can express.
  }
}

void ReadTask(OutlookItem& item) {
  (void)item.Subject();
  (void)item.Complete();
  (void)item.ReminderSet();
  (void)item.StartDate();
  (void)item.DueDate();
  (void)item.ReminderTime();
  if (item.IsRecurring()) (void)item.SkipRecurrence();
}

void ReadSource(const std::filesystem::path& file, ICalItemKind kind) {
  const std::unique_ptr<ItemSource> source = MakeICalSource(file, kind, QuietContext());
  std::shared_ptr<OutlookItems> items;
  try {
    items = source->Items();
  } catch (const EOleException&) {
    return;
  }
  for (int i = 1; i <= items->Count(); ++i) {
    try {
      std::shared_ptr<OutlookItem> item = items->Item(i);
      if (item == nullptr) continue;
      if (kind == ICalItemKind::kAppointment) {
        ReadAppointment(*item);
      } else {
        ReadTask(*item);
      }
    } catch (const EOleException&) {
      // An unreadable item: the others go on.
    }
  }
}

}  // namespace
}  // namespace velloran::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  fuzz::FieldReader reader(data, size);
  const std::uint8_t choice = reader.Byte();
  const std::string text = reader.Rest();
  const std::filesystem::path file = fuzz::ScratchFolder() / "items.ics";
  fuzz::WriteFile(file, text);
  fuzz::ReadSource(file, (choice & 1) != 0 ? ICalItemKind::kTask : ICalItemKind::kAppointment);
  // The line-level editor on the same text: it may find nothing, never crash.
  (void)EditComponent(
      text, ComponentAddress{"VTODO", "", choice >> 1},
      {PropertyEdit{"RRULE", [](const std::string& rule) { return WithCount(rule, 3); }}});
  return 0;
}
