/*
 * Maps large arrays straight from the system at addresses aligned to 2 MiB, and populates, trims
 * or returns their pages. Trimming and unmapping round sizes the same way as mapping, so the same
 * byte count leads to the same end.
 */
#include "core/common/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace common {
namespace {

std::size_t PageSize() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t WholePages(std::size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }

}  // namespace

void Prefault(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t page = PageSize();
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  // The start rounds up and the end down: with 4096-byte pages, 10000 bytes at address 5000 give
  // 8192 to 12288, one page.
  const std::uintptr_t begin = (at + page - 1) / page * page, end = (at + bytes) / page * page;
  // The result is ignored because a refusal costs nothing but the later faults.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

void* MapLarge(std::size_t bytes) {
  // A huge page more than asked, so that an aligned start is inside; the ends are given back.
  const std::size_t size = WholePages(bytes);
  void* m = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<std::uintptr_t>(m);
  // A mapping at 3 MiB starts at 4 MiB, with 1 MiB given back on either side.
  const std::uintptr_t start = (at + kHugePage - 1) / kHugePage * kHugePage;
  if (start > at) ::munmap(m, start - at);
  if (const std::uintptr_t end = start + size, mappedEnd = at + size + kHugePage; mappedEnd > end)
    ::munmap(reinterpret_cast<void*>(end), mappedEnd - end);
#ifdef MADV_HUGEPAGE
  if (const std::size_t whole = size / kHugePage * kHugePage; whole > 0)
    ::madvise(reinterpret_cast<void*>(start), whole, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

void TrimLarge(void* p, std::size_t bytes, std::size_t keep) {
  const std::size_t size = WholePages(bytes), kept = WholePages(keep);
  // `keep` rounds up, so the page holding the last kept byte stays mapped.
  if (kept < size) ::munmap(static_cast<char*>(p) + kept, size - kept);
}

void UnmapLarge(void* p, std::size_t bytes) { ::munmap(p, WholePages(bytes)); }

}  // namespace common
