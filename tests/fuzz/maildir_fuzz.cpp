// The Maildir reader: any bytes as one message in new/ (or in cur/, read,
// when the first byte is odd), read with every member the urgent e-mail
// watch uses.
#include "fuzz/fuzzsupport.h"
#include "platform/localstore/maildirsource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  static const std::filesystem::path inbox = [] {
    const std::filesystem::path folder = fuzz::ScratchFolder() / "inbox";
    for (const char* sub : {"new", "cur", "tmp"}) std::filesystem::create_directories(folder / sub);
    return folder;
  }();
  fuzz::FieldReader reader(data, size);
  const bool in_cur = (reader.Byte() & 1) != 0;
  for (const char* sub : {"new", "cur"}) {
    for (const auto& entry : std::filesystem::directory_iterator(inbox / sub)) {
      std::filesystem::remove(entry.path());
    }
  }
  fuzz::WriteFile(in_cur ? inbox / "cur" / "1.fuzz:2,S" : inbox / "new" / "1.fuzz", reader.Rest());
  const std::unique_ptr<ItemSource> source = MakeMaildirSource(
      inbox, SourceContext{std::make_shared<ParseCounter>(0), std::make_shared<ListingCounter>(0),
                           [] { return std::chrono::system_clock::time_point{}; },
                           [] { return std::chrono::steady_clock::now(); }});
  try {
    (void)source->UnReadItemCount();
    std::shared_ptr<OutlookItems> items = source->Items();
    for (int i = 1; i <= items->Count(); ++i) {
      std::shared_ptr<OutlookItem> item = items->Item(i);
      if (item == nullptr) continue;
      (void)item->Subject();
      (void)item->UnRead();
      (void)item->Importance();
      (void)item->ReceivedTime();
    }
  } catch (const EOleException&) {
    // An unreadable message.
  }
  return 0;
}
