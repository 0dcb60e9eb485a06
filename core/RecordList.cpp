/*
 * Hands out bytes for record texts and point lists, cutting small pieces from the free end of a
 * shared 16 KB block; no piece is freed singly, only all together by Clear.
 */
#include "core/RecordList.h"

#include <algorithm>
#include <cstring>
#include <ostream>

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
  // Bytes to the next aligned address: 5 past a multiple of 8 needs 3, and the outer modulo turns
  // 8 into 0.
  const std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(free_) % align) % align;
  if (free_ && pad + n <= left_) {
    std::byte* p = free_ + pad;
    free_ = p + n;
    left_ -= pad + n;
    return p;
  }
  // new[] of bytes is aligned for any fundamental type.
  if (n > kBlock / 4) {
    // A large piece gets its own block, leaving free_ and left_ alone so the current block's
    // remainder stays in use.
    std::byte* p = blocks_.emplace_back(new std::byte[n]).get();
    common::Prefault(p, n);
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
