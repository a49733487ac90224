#include "gui/images.h"

#include <array>
#include <mutex>

// The images live in this static library; register them before first use.
static void InitImageResources() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(images); });
}

namespace velloran {
namespace {

// In image-list order: the index is what each action names.
constexpr std::array<const char*, kImageCount> kImageFiles = {
    "meeting",      // 0 meeting notification
    "morning",      // 1 morning first meeting
    "evening",      // 2 evening next-day meeting
    "task",         // 3 task notifications
    "taskpre",      // 4 pre-notification for tasks
    "taskpastdue",  // 5 past-due task reminder
    "urgentemail",  // 6 urgent e-mail
    "testmessage",  // 7 send a test message
    "wizard",       // 8 configuration wizard
    "cellhelp",     // 9 help on cell phones
    "help",         // 10 application help
    "upgrade",      // 11 upgrades and patches
    "hide",         // 12 hide program
    "exit",         // 13 exit program
};

}  // namespace

QString ImagePath(int index) {
  if (index < 0 || index >= kImageCount) return {};
  return QStringLiteral(":/velloran/images/%1.svg").arg(QLatin1String(kImageFiles[index]));
}

QIcon ImageListIcon(int index) {
  InitImageResources();
  const QString path = ImagePath(index);
  return path.isEmpty() ? QIcon() : QIcon(path);
}

QIcon ApplicationIcon() {
  InitImageResources();
  return QIcon(QStringLiteral(":/velloran/images/velloran.svg"));
}

}  // namespace velloran
