// The state file loaders: any bytes as NOTIFY.CLD. What a load keeps is
// saved and loaded again and must come back entry for entry; the snapshot
// written from it holds one line per entry.
#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>

#include "fuzz/fuzzsupport.h"
#include "notify/notifylist.h"

namespace velloran::fuzz {
namespace {

bool SameEntries(const TNotifyList& a, const TNotifyList& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    const TEventItem& x = *a.Object(i);
    const TEventItem& y = *b.Object(i);
    if (x.Text != y.Text || x.Notified != y.Notified ||
        std::bit_cast<std::uint64_t>(x.Start) != std::bit_cast<std::uint64_t>(y.Start) ||
        std::bit_cast<std::uint64_t>(x.NotifyAt) != std::bit_cast<std::uint64_t>(y.NotifyAt)) {
      return false;
    }
  }
  return true;
}

std::size_t CountLines(const std::string& text) {
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

void ReadAndRoundTrip(const std::filesystem::path& folder, std::string_view bytes) {
  const std::filesystem::path file = folder / kNotifyFileName;
  WriteFile(file, bytes);
  TNotifyList loaded;
  try {
    ReadNotifyFile(file, loaded);
  } catch (const EStateFileError&) {
    // Reported in the status line; the entries read before it stay.
  }
  const std::filesystem::path saved = folder / "saved.CLD";
  WriteNotifyFile(saved, loaded);
  TNotifyList again;
  Check(ReadNotifyFile(saved, again) == StateFileLoad::kLoaded, "a saved file loads whole");
  Check(SameEntries(loaded, again), "a saved file loads entry for entry");

  const std::filesystem::path snapshot = folder / kNoteSnapshotName;
  WriteNoteSnapshot(snapshot, loaded);
  std::string text;
  {
    std::ifstream in(snapshot, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Check(CountLines(text) == static_cast<std::size_t>(loaded.Count()),
        "the snapshot holds one line per entry");
  Check(std::count(text.begin(), text.end(), '\n') == loaded.Count() &&
            std::count(text.begin(), text.end(), '\r') == loaded.Count(),
        "no line break inside a snapshot line");
}

}  // namespace
}  // namespace velloran::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velloran::fuzz::ReadAndRoundTrip(velloran::fuzz::ScratchFolder(),
                                   std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
