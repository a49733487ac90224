/*
 * Hands out an ICalState's items as OutlookItems. Items() asks the state for its current view,
 * which is either a folder index or a record list, and wraps it in FolderItems or FileItems.
 * FileItems serves the records it was given. FolderItems takes its count from the index and asks
 * the shared state for each record again at every Item or ItemRevision. Both take 1-based indexes.
 */
#include "platform/localstore/icalsource.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/localstore/icalitems.h"
#include "platform/localstore/icalstate.h"

namespace velloran {
namespace {

// Valid indexes run from 1 to count, so with a count of 0 every index raises.
void RequireIndex(int index, int count) {
  if (index < 1 || index > count) throw EOleException("Array index out of bounds.");
}

// The items of a single-file source as the file was when they were fetched.
class FileItems final : public OutlookItems {
 public:
  FileItems(std::filesystem::path file, RecordList records)
      : file_(std::move(file)), records_(std::move(records)) {}

  int Count() override { return static_cast<int>(records_->size()); }

  std::shared_ptr<OutlookItem> Item(int index) override {
    RequireIndex(index, Count());
    // The 1-based index becomes vector position index - 1, so index 1 reads element 0.
    return MakeItem((*records_)[static_cast<std::size_t>(index - 1)], file_);
  }

  std::optional<std::uint64_t> ItemRevision(int index) override {
    RequireIndex(index, Count());
    return RevisionOf((*records_)[static_cast<std::size_t>(index - 1)]);
  }

 private:
  std::filesystem::path file_;
  RecordList records_;
};

// The items of a folder source as of one listing. Count comes from the
// listing; Item reads the item's file as it is now.
class FolderItems final : public OutlookItems {
 public:
  FolderItems(std::shared_ptr<ICalState> state, FolderIndexPtr index)
      : state_(std::move(state)), index_(std::move(index)) {}

  int Count() override {
    // When the index has a beyond_limit record, it counts as one item after every file entry.
    return static_cast<int>(index_->entries.size()) + (index_->beyond_limit != nullptr ? 1 : 0);
  }

  std::shared_ptr<OutlookItem> Item(int index) override {
    RequireIndex(index, Count());
    // This check must come before entries is indexed. With 3 entries and a beyond_limit record,
    // index 4 has no entry and returns that record.
    if (BeyondTheFiles(index)) return MakeItem(index_->beyond_limit, state_->path());
    const FolderIndex::Entry& entry = index_->entries[static_cast<std::size_t>(index - 1)];
    // The state may reread the file here. A null record, such as for a vanished file, is passed on
    // as a null item.
    RecordPtr record = state_->CurrentRecord(*index_, entry.file, entry.ordinal);
    if (record == nullptr) return nullptr;
    return MakeItem(record, state_->path() / index_->files[entry.file]);
  }

  std::optional<std::uint64_t> ItemRevision(int index) override {
    RequireIndex(index, Count());
    // The item for files not read has no revision.
    if (BeyondTheFiles(index)) return std::nullopt;
    const FolderIndex::Entry& entry = index_->entries[static_cast<std::size_t>(index - 1)];
    return RevisionOf(state_->CurrentRecord(*index_, entry.file, entry.ordinal));
  }

 private:
  // The item after the files' items, which stands for the files not read.
  bool BeyondTheFiles(int index) const {
    return static_cast<std::size_t>(index) > index_->entries.size();
  }

  std::shared_ptr<ICalState> state_;
  FolderIndexPtr index_;
};

class ICalSource final : public ItemSource {
 public:
  ICalSource(std::filesystem::path path, ICalItemKind kind, SourceContext context,
             std::shared_ptr<ChangeMarks> marks, std::size_t max_files)
      : state_(std::make_shared<ICalState>(std::move(path), kind, std::move(context),
                                           std::move(marks), max_files)) {}

  std::shared_ptr<OutlookItems> Items() override {
    auto now = state_->Now();
    // Now() returns either a folder index or a record list. The folder case is moved out;
    // otherwise the record list is taken.
    if (auto* index = std::get_if<FolderIndexPtr>(&now)) {
      // The state is shared rather than copied, so each later Item call reads through the same
      // state and its kept parses.
      return std::make_shared<FolderItems>(state_, std::move(*index));
    }
    return std::make_shared<FileItems>(state_->path(), std::get<RecordList>(std::move(now)));
  }

 private:
  std::shared_ptr<ICalState> state_;
};

}  // namespace

std::unique_ptr<ItemSource> MakeICalSource(std::filesystem::path path, ICalItemKind kind,
                                           SourceContext context,
                                           std::shared_ptr<ChangeMarks> marks,
                                           std::size_t max_files) {
  return std::make_unique<ICalSource>(std::move(path), kind, std::move(context), std::move(marks),
                                      max_files);
}

}  // namespace velloran
