// The desktop program: the main window with its tray icon, run until the
// user exits or the desktop session ends.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <string>

#include "gui/velloranform.h"
#include "gui/wizardseam.h"

namespace velloran {

// True when the desktop program can open its window: the platform named in
// QT_QPA_PLATFORM needs no display (offscreen), or the X display in DISPLAY
// accepts a connection, or a Wayland socket is there and Qt can use it.
bool DisplayAvailable();

// The shipped help page: beside the executable (a build tree), below the
// installation prefix relative to it, or in the configured install folder;
// the last when none is there.
QUrl HelpPageUrl();

// The options of the user's own session: the stored settings, the
// program's folders, the real clock, the pages of this build.
TDesktopOptions StandardDesktopOptions(const std::string& executable_path);

// Runs the desktop program with `wizard` as its configuration wizard (empty
// while there is none). Nothing when no display can be opened (nothing is
// shown then); else the exit status once the program ended: by exit, by
// the session manager, or by SIGTERM or SIGINT, each stopping the
// processor in order.
std::optional<int> RunDesktop(int argc, char** argv, const WizardOpener& wizard = {});

}  // namespace velloran
