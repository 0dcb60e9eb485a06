#pragma once
// Large arrays mapped on their own, and pages asked for ahead of writing them. On this kind of
// system a first touch of a page costs a fault; a large buffer filled at once pays thousands.
#include <cstddef>

namespace common {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Asks the system for the pages of [p, p + bytes) at once, ahead of writing them: one call
// instead of a fault per page. Only whole pages inside the range; a no-op where unsupported.
void Prefault(void* p, std::size_t bytes);

// Room of `bytes` for a large array, mapped on its own and aligned to a huge page: its whole
// 2 MiB pieces are offered to the system as huge pages, which it gives in one fault each
// instead of 512 (and whole, however little of one is touched); the rest gets plain pages on
// first touch. Throws std::bad_alloc.
void* MapLarge(std::size_t bytes);
// Gives back the pages of [p + keep, p + bytes) of a MapLarge'd array (whole pages only).
void TrimLarge(void* p, std::size_t bytes, std::size_t keep);
void UnmapLarge(void* p, std::size_t bytes);

}  // namespace common
