// The sorted string list: keys in ascending case-insensitive locale order,
// each key carrying an object that the list owns.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/textcompare.h"

namespace velloran {

template <typename T>
class TSortedStringList {
 public:
  // Adds `key` with its object. When an equal key (ignoring case) is already
  // present the list is unchanged, `object` is left with the caller and the
  // result is false.
  bool Add(std::string_view key, std::unique_ptr<T>& object) {
    std::string folded = FoldForCompare(key);
    auto at = entries_.begin() + LowerBound(folded);
    if (at != entries_.end() && at->folded == folded) return false;
    entries_.insert(at, Entry{std::string(key), std::move(folded), std::move(object)});
    return true;
  }

  // Index of the entry whose key equals `key` ignoring case, or -1.
  int Find(std::string_view key) const {
    const std::string folded = FoldForCompare(key);
    const size_t at = LowerBound(folded);
    if (at == entries_.size() || entries_[at].folded != folded) return -1;
    return static_cast<int>(at);
  }

  int Count() const { return static_cast<int>(entries_.size()); }
  const std::string& Key(int index) const { return entries_.at(index).key; }
  T* Object(int index) const { return entries_.at(index).object.get(); }

  // Removes the entry at `index` and destroys its object.
  void Delete(int index) { entries_.erase(entries_.begin() + index); }

  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    std::string key;
    std::string folded;
    std::unique_ptr<T> object;
  };

  // Position of the first entry not ordered before `folded`.
  size_t LowerBound(const std::string& folded) const {
    const auto at =
        std::lower_bound(entries_.begin(), entries_.end(), folded,
                         [](const Entry& e, const std::string& f) { return e.folded < f; });
    return static_cast<size_t>(at - entries_.begin());
  }

  std::vector<Entry> entries_;
};

}  // namespace velloran
