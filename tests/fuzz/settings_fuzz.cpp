// The settings file reader: any bytes as user.reg. A load that succeeds is
// saved to a new file and loaded again, and must give the same settings.
#include <bit>
#include <cstring>

#include "app/settings.h"
#include "fuzz/fuzzsupport.h"
#include "platform/registry/registry.h"

namespace velloran::fuzz {
namespace {

class QuietShell final : public SettingsShell {
 public:
  void ShowInformation(const std::string&) override {}
  void ShowError(const std::string&) override {}
  void PostRunWizard() override {}
  std::optional<ScreenSize> Screen() const override { return ScreenSize{1024, 768}; }
};

bool SameTime(TDateTime a, TDateTime b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool SameSettings(const TSettingsValues& a, const TSettingsValues& b) {
  return a.MeetingNotify == b.MeetingNotify && a.MorningNotify == b.MorningNotify &&
         a.EveningNotify == b.EveningNotify && a.TaskNotify == b.TaskNotify &&
         a.TaskPreNotify == b.TaskPreNotify && a.TaskReminder == b.TaskReminder &&
         a.UrgentEmail == b.UrgentEmail && a.Top == b.Top && a.Left == b.Left &&
         a.TaskRemindPeriod == b.TaskRemindPeriod && a.Pin == b.Pin &&
         SameTime(a.EarlyTime, b.EarlyTime) && SameTime(a.LateTime, b.LateTime) &&
         a.Service == b.Service && a.CustomAddr == b.CustomAddr && a.CustomEmail == b.CustomEmail &&
         a.Server == b.Server && a.UserName == b.UserName && a.Pass == b.Pass &&
         a.MustSignIn == b.MustSignIn && a.Pop3Signin == b.Pop3Signin &&
         a.Pop3Server == b.Pop3Server && a.FromEmail == b.FromEmail;
}

}  // namespace
}  // namespace velloran::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  const std::filesystem::path file = fuzz::ScratchFolder() / "user.reg";
  const std::filesystem::path copy = fuzz::ScratchFolder() / "copy.reg";
  fuzz::WriteFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::QuietShell shell;
  TSettings settings;
  try {
    TRegistry store(file);
    settings.LoadSettings(store, shell);
    if (store.OpenKey("Software\\Kelmorane\\Velloran\\Store", false)) {
      for (const char* name : {"Calendar", "Tasks", "Inbox"}) {
        if (store.ValueExists(name)) (void)store.ReadString(name);
      }
    }
  } catch (const ERegistryException&) {
    return 0;
  }
  if (!settings.SettingsLoaded()) return 0;
  std::filesystem::remove(copy);
  TRegistry saved(copy);
  settings.SaveSettings(saved);
  TSettings reloaded;
  TRegistry again(copy);
  reloaded.LoadSettings(again, shell);
  fuzz::Check(reloaded.SettingsLoaded(), "saved settings load again");
  fuzz::Check(fuzz::SameSettings(settings.Values(), reloaded.Values()),
              "saved settings load as they were");
  return 0;
}
