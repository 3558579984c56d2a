// TLruTable: entries by text key, most recently used first, at most Capacity()
// of them; the oldest go when the table grows past it. The process's caches
// (compiled programs, built schema trees) keep their entries in one, behind
// their own mutex: the table itself is not synchronised. OnEvict sees every
// entry that leaves the table (replaced, trimmed, erased or cleared).
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace rtl {

template <typename TValue>
class TLruTable {
 public:
  explicit TLruTable(std::size_t aCapacity) : FCapacity(aCapacity) {}

  std::function<void(TValue&)> OnEvict;

  // The entry of aKey, or nullptr; Touch also makes it the most recently used.
  TValue* Find(const std::string& aKey) {
    auto it = FEntries.find(aKey);
    return it == FEntries.end() ? nullptr : &it->second.FValue;
  }
  TValue* Touch(const std::string& aKey) {
    auto it = FEntries.find(aKey);
    if (it == FEntries.end()) return nullptr;
    FAges.splice(FAges.begin(), FAges, it->second.FAge);
    return &it->second.FValue;
  }
  // aValue as the entry of aKey, the most recently used, in place of any
  // older one; nullptr when the capacity is 0 (nothing is kept).
  TValue* Put(const std::string& aKey, TValue aValue) {
    Erase(aKey);
    if (FCapacity == 0) return nullptr;
    FAges.push_front(aKey);
    auto it = FEntries.emplace(aKey, TEntry{std::move(aValue), FAges.begin()}).first;
    Trim();
    return &it->second.FValue;
  }
  void Erase(const std::string& aKey) {
    auto it = FEntries.find(aKey);
    if (it == FEntries.end()) return;
    if (OnEvict) OnEvict(it->second.FValue);
    FAges.erase(it->second.FAge);
    FEntries.erase(it);
  }
  void Clear() {
    while (!FAges.empty()) Erase(FAges.back());
  }
  std::size_t Count() const noexcept { return FEntries.size(); }
  std::size_t Capacity() const noexcept { return FCapacity; }
  void SetCapacity(std::size_t aEntries) {
    FCapacity = aEntries;
    Trim();
  }

 private:
  struct TEntry {
    TValue FValue;
    std::list<std::string>::iterator FAge;
  };
  void Trim() {
    while (FEntries.size() > FCapacity && !FAges.empty()) Erase(FAges.back());
  }

  std::size_t FCapacity;
  std::unordered_map<std::string, TEntry> FEntries;
  std::list<std::string> FAges;  // front: most recently used
};

}  // namespace rtl
