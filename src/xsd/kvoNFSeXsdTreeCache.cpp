// kvoNFSeXsdTreeCache: the process's cache of built dataset trees (LRU,
// behind one mutex; the skeletons themselves are immutable and shared).
#include "xsd/kvoNFSeXsdTreeCache.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/rtl/Files.h"
#include "platform/rtl/LruTable.h"

namespace kvo {

namespace {

// A file modified less than this before its entry was made may change again
// within the same file time tick: its content is compared as well.
constexpr auto kRacyWindow = std::chrono::seconds(2);

uint64_t ContentHash(const std::string& aPath, bool& aOk) {
  std::ifstream f(aPath, std::ios::binary);
  aOk = static_cast<bool>(f);
  if (!aOk) return 0;
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return std::hash<std::string>{}(text);
}

struct TreeCache {
  std::mutex mu;
  rtl::TLruTable<std::shared_ptr<const TkvoXsdTreeSkeleton>> entries{32};
  uint64_t hits = 0, misses = 0;
};

TreeCache& TheCache() {
  static TreeCache* cache = new TreeCache;  // never freed: trees may be built during exit
  return *cache;
}

// Whether the files of a skeleton are those it was built from.
bool FilesUnchanged(const TkvoXsdTreeSkeleton& aSkeleton) {
  for (const TkvoXsdFileStamp& f : aSkeleton.Files) {
    if (XsdExistingFile(f.Requested) != f.Resolved) return false;
    if (f.Resolved.empty()) continue;  // still missing
    TkvoXsdFileStamp now;
    now.Resolved = f.Resolved;
    if (!TkvoXsdTreeCache::StampFile(now) || now.Size != f.Size || now.Time != f.Time) return false;
    if (f.Racy) {
      bool ok = false;
      if (ContentHash(f.Resolved, ok) != f.Hash || !ok) return false;
    }
  }
  return true;
}

}  // namespace

std::string XsdExistingFile(const std::string& aFullPath) {
  if (rtl::FileExists(aFullPath)) return aFullPath;
  const std::string dir = rtl::ExtractFileDir(aFullPath);
  const std::string entry = rtl::FindEntryIgnoreCase(dir, rtl::ExtractFileName(aFullPath));
  if (entry.empty()) return std::string();
  const std::string candidate = rtl::IncludeTrailingPathDelimiter(dir) + entry;
  return rtl::FileExists(candidate) ? candidate : std::string();
}

bool TkvoXsdTreeCache::StampFile(TkvoXsdFileStamp& aStamp) {
  std::error_code ec;
  const std::filesystem::path p(aStamp.Resolved);
  const auto size = std::filesystem::file_size(p, ec);
  if (ec) return false;
  const auto time = std::filesystem::last_write_time(p, ec);
  if (ec) return false;
  aStamp.Size = static_cast<int64_t>(size);
  aStamp.Time = static_cast<int64_t>(time.time_since_epoch().count());
  return true;
}

std::shared_ptr<const TkvoXsdTreeSkeleton> TkvoXsdTreeCache::Find(const std::string& aKey) {
  TreeCache& c = TheCache();
  std::shared_ptr<const TkvoXsdTreeSkeleton> found;
  {
    std::lock_guard<std::mutex> lock(c.mu);
    const auto* entry = c.entries.Find(aKey);
    if (!entry) {
      ++c.misses;
      return nullptr;
    }
    found = *entry;
  }
  // The files are checked outside the lock: other threads keep using the cache meanwhile.
  const bool valid = FilesUnchanged(*found);
  std::lock_guard<std::mutex> lock(c.mu);
  if (!valid) {
    const auto* entry = c.entries.Find(aKey);
    if (entry && *entry == found) c.entries.Erase(aKey);
    ++c.misses;
    return nullptr;
  }
  c.entries.Touch(aKey);
  ++c.hits;
  return found;
}

void TkvoXsdTreeCache::Store(const std::string& aKey, std::shared_ptr<TkvoXsdTreeSkeleton> aSkeleton) {
  const auto now = std::filesystem::file_time_type::clock::now();
  for (TkvoXsdFileStamp& f : aSkeleton->Files) {
    if (f.Resolved.empty()) continue;
    const std::filesystem::file_time_type modified{std::filesystem::file_time_type::duration(f.Time)};
    f.Racy = now - modified < kRacyWindow;
    if (!f.Racy) continue;
    bool ok = false;
    f.Hash = ContentHash(f.Resolved, ok);
    if (!ok) return;  // the file went away: keep nothing
  }
  TreeCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  c.entries.Put(aKey, std::move(aSkeleton));
}

void TkvoXsdTreeCache::Clear() {
  TreeCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  c.entries.Clear();
}

size_t TkvoXsdTreeCache::Count() {
  TreeCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  return c.entries.Count();
}

size_t TkvoXsdTreeCache::Capacity() {
  TreeCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  return c.entries.Capacity();
}

void TkvoXsdTreeCache::SetCapacity(size_t aEntries) {
  TreeCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  c.entries.SetCapacity(aEntries);
}

uint64_t TkvoXsdTreeCache::Hits() {
  TreeCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  return c.hits;
}

uint64_t TkvoXsdTreeCache::Misses() {
  TreeCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  return c.misses;
}

}  // namespace kvo
