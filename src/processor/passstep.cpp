/*
 * Turns a folder pointer into a reference, raising EOleException that names the folder when it is
 * null.
 */
#include "processor/passstep.h"

namespace velloran {

OutlookFolder& OpenedFolder(OutlookFolder* folder, const char* what) {
  // For example, what "Calendar" gives "The Calendar cannot be opened."
  if (folder == nullptr) throw EOleException(std::string("The ") + what + " cannot be opened.");
  return *folder;
}

}  // namespace velloran
