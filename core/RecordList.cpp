#include "core/RecordList.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

void core::Prefault(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (at + page - 1) / page * page, end = (at + bytes) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

void* core::MapLarge(std::size_t bytes) {
  // A huge page more than asked, so that an aligned start is inside; the ends are given back.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t size = (bytes + page - 1) / page * page;
  void* m = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t start = (at + kHugePage - 1) / kHugePage * kHugePage;
  if (start > at) ::munmap(m, start - at);
  if (const std::uintptr_t end = start + size, mappedEnd = at + size + kHugePage; mappedEnd > end)
    ::munmap(reinterpret_cast<void*>(end), mappedEnd - end);
#ifdef MADV_HUGEPAGE
  if (const std::size_t huge = size / kHugePage * kHugePage; huge > 0)
    ::madvise(reinterpret_cast<void*>(start), huge, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

void core::UnmapLarge(void* p, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  ::munmap(p, (bytes + page - 1) / page * page);
}

std::ostream& operator<<(std::ostream& out, RecordText t) { return out << t.view(); }

RecordText RecordStore::Copy(std::string_view text) {
  char* p = reinterpret_cast<char*>(Bytes(text.size() + 1, 1));
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return RecordText(p);
}

PointRefs RecordStore::Copy(const std::vector<KnowledgeInfo*>& points) {
  KnowledgeInfo** p = Allocate<KnowledgeInfo*>(points.size());
  std::copy(points.begin(), points.end(), p);
  return PointRefs(p, points.size());
}

std::byte* RecordStore::Bytes(std::size_t n, std::size_t align) {
  constexpr std::size_t kBlock = 16 * 1024;
  const std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(free_) % align) % align;
  if (free_ && pad + n <= left_) {
    std::byte* p = free_ + pad;
    free_ = p + n;
    left_ -= pad + n;
    return p;
  }
  // new[] of bytes is aligned for any fundamental type.
  if (n > kBlock / 4) {
    std::byte* p = blocks_.emplace_back(new std::byte[n]).get();
    core::Prefault(p, n);
    return p;
  }
  std::byte* p = blocks_.emplace_back(new std::byte[kBlock]).get();
  free_ = p + n;
  left_ = kBlock - n;
  return p;
}

void RecordStore::Clear() {
  texts_.clear();
  blocks_.clear();
  free_ = nullptr;
  left_ = 0;
}
