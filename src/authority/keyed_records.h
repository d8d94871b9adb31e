// Records kept in the order their keys first came, a later record under a
// key taking the place of the earlier one, and found by key through an index
// that only put() writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/hash_tables.h"

namespace mq::authority {

template <class T>
class KeyedRecords {
 public:
  void reserve(size_t n) {
    records_.reserve(n);
    index_.reserve(n);
  }

  void put(std::string key, T record) {
    auto [at, added] = index_.try_emplace(key, records_.size());
    if (added) records_.emplace_back(std::move(key), std::move(record));
    else records_[at->second].second = std::move(record);
  }

  const T* find(std::string_view key) const {
    auto at = index_.find(key);
    return at == index_.end() ? nullptr : &records_[at->second].second;
  }

  size_t size() const { return records_.size(); }
  auto begin() const { return records_.cbegin(); }
  auto end() const { return records_.cend(); }

 private:
  std::vector<std::pair<std::string, T>> records_;
  TextMap<size_t> index_;  // looked up, never walked
};

}  // namespace mq::authority
