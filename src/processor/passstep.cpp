#include "processor/passstep.h"

namespace velloran {

std::shared_ptr<OutlookFolder> OpenedFolder(const FolderOpener& open, const char* what) {
  std::shared_ptr<OutlookFolder> folder = open();
  if (folder == nullptr) throw EOleException(std::string("The ") + what + " cannot be opened.");
  return folder;
}

}  // namespace velloran
