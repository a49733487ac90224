// The state file loaders: any bytes as NOTIFY.CLD, TASK.CLD and EMAIL.CLD.
// What a load keeps is saved and loaded again and must come back byte for
// byte; the snapshot written from it holds one line per entry.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "fuzz/fuzzsupport.h"
#include "notify/emaillist.h"
#include "notify/notifylist.h"
#include "notify/tasklist.h"

namespace velloran::fuzz {
namespace {

std::string ReadBack(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads `bytes` as one kind of state file, saves what was kept, and checks
// that the saved file loads whole and saves to the same bytes again.
template <typename List>
void RoundTrip(const std::filesystem::path& folder, std::string_view bytes,
               StateFileLoad (*read)(const std::filesystem::path&, List&),
               void (*write)(const std::filesystem::path&, const List&)) {
  const std::filesystem::path file = folder / "input.CLD";
  WriteFile(file, bytes);
  List loaded;
  try {
    read(file, loaded);
  } catch (const EStateFileError&) {
    // Reported in the status line; the entries read before it stay.
  }
  const std::filesystem::path saved = folder / "saved.CLD";
  write(saved, loaded);
  List again;
  Check(read(saved, again) == StateFileLoad::kLoaded, "a saved file loads whole");
  Check(again.Count() == loaded.Count(), "a saved file loads every entry");
  const std::filesystem::path resaved = folder / "resaved.CLD";
  write(resaved, again);
  Check(ReadBack(saved) == ReadBack(resaved), "a saved file loads entry for entry");

  const std::string text = ListTextLines(loaded);
  Check(std::count(text.begin(), text.end(), '\n') == loaded.Count() &&
            std::count(text.begin(), text.end(), '\r') == loaded.Count(),
        "no line break inside a snapshot line");
}

}  // namespace
}  // namespace velloran::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  const std::filesystem::path& folder = fuzz::ScratchFolder();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::RoundTrip<TNotifyList>(folder, bytes, ReadNotifyFile, WriteNotifyFile);
  fuzz::RoundTrip<TTaskList>(folder, bytes, ReadTaskFile, WriteTaskFile);
  fuzz::RoundTrip<TEmailList>(folder, bytes, ReadEmailFile, WriteEmailFile);
  return 0;
}
