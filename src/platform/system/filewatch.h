// Tells when a file was written or replaced by anyone: an editor writing it
// in place, another process saving it through a temporary file and a
// rename, or its removal.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/filedescriptor.h"

namespace velloran {

class TFileWatch {
 public:
  // Watches the folder of `file` (created with mode 0700 when absent) and,
  // when `file` is a symbolic link, the folder of the file it leads to.
  // Raises std::system_error when the watch cannot be set up.
  explicit TFileWatch(const std::filesystem::path& file);

  // Readable while changes wait to be read (for poll or an event loop).
  int fd() const { return inotify_.get(); }

  // Reads every waiting event without blocking; true when one of them
  // concerned the file: closed after writing, moved or renamed in or out,
  // created or deleted. Other files of the folder (a save's temporary file
  // among them) do not count.
  bool FileChanged();

 private:
  struct Watched {
    int wd = -1;
    std::string name;
  };

  void Watch(const std::filesystem::path& file);

  TFileDescriptor inotify_;
  std::vector<Watched> watched_;
};

}  // namespace velloran
