#pragma once
// The lists that own the course content records (Global::BookList and the others), and the
// storage their records' texts and point lists view: the decoded data files, and copies made
// for records built by hand. Records live in blocks that never move, so a record's address
// stays valid until its list is cleared; clearing a list frees its records together with
// every byte they view.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/RecordText.h"
#include "core/Records.h"
#include "core/common/Codec.h"
#include "core/common/Memory.h"

namespace core {
// The allocator of record blocks: blocks of a huge page or more (only those that Expect makes,
// in whole huge pages) are mapped by MapLarge; smaller ones come from the heap.
template <class T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n * sizeof(T) >= common::kHugePage) return static_cast<T*>(common::MapLarge(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) >= common::kHugePage) return common::UnmapLarge(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  friend bool operator==(const BlockAllocator&, const BlockAllocator&) { return true; }
};
}  // namespace core

// Bytes kept for the records of one list.
class RecordStore {
 public:
  // Keeps decoded file text that records view.
  void Adopt(common::TextBuffer text) { texts_.push_back(std::move(text)); }
  // A NUL-terminated copy of `text`.
  RecordText Copy(std::string_view text);
  // A copy of `points`, as a question's point list.
  PointRefs Copy(const std::vector<KnowledgeInfo*>& points);
  // Room for `n` values of a trivially copyable type.
  template <class V>
  V* Allocate(std::size_t n) {
    static_assert(std::is_trivially_copyable_v<V> && std::is_trivially_destructible_v<V>);
    return reinterpret_cast<V*>(Bytes(n * sizeof(V), alignof(V)));
  }
  void Clear();

 private:
  std::byte* Bytes(std::size_t n, std::size_t align);
  std::vector<common::TextBuffer> texts_;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* free_ = nullptr;
  std::size_t left_ = 0;
};

template <class T>
class RecordList {
  struct Block {
    std::vector<T, core::BlockAllocator<T>> items;  // filled up to its capacity and never beyond, so it never moves
    std::size_t start = 0;
  };

 public:
  template <bool Const>
  class Iter {
    using Blocks = std::conditional_t<Const, const std::vector<Block>, std::vector<Block>>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const T&, T&>;
    using pointer = std::conditional_t<Const, const T*, T*>;
    Iter() = default;
    Iter(Blocks* blocks, std::size_t b) : blocks_(blocks), b_(b) {}
    reference operator*() const { return (*blocks_)[b_].items[i_]; }
    pointer operator->() const { return &**this; }
    Iter& operator++() {
      if (++i_ == (*blocks_)[b_].items.size()) ++b_, i_ = 0;
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.b_ == b.b_ && a.i_ == b.i_; }

   private:
    Blocks* blocks_ = nullptr;
    std::size_t b_ = 0, i_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  RecordList() = default;
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;
  RecordList(RecordList&&) noexcept = default;
  RecordList& operator=(RecordList&&) noexcept = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return At(blocks_, i); }
  const T& operator[](std::size_t i) const { return At(blocks_, i); }
  T& front() { return blocks_.front().items.front(); }
  const T& front() const { return blocks_.front().items.front(); }
  T& back() { return blocks_.back().items.back(); }
  const T& back() const { return blocks_.back().items.back(); }
  iterator begin() { return {&blocks_, 0}; }
  iterator end() { return {&blocks_, blocks_.size()}; }
  const_iterator begin() const { return {&blocks_, 0}; }
  const_iterator end() const { return {&blocks_, blocks_.size()}; }

  // Appends a record; the list owns it from now on. Texts and point lists of a record made by
  // hand are kept by Store() (e.g. `q.Content = Global::QuestionList.Store().Copy("…")`).
  T& Add(T record) { return Emplace() = std::move(record); }
  // Appends a record made of `args` (none: a default one for the caller to fill in).
  template <class... Args>
  [[gnu::always_inline]] T& Emplace(Args&&... args) {
    if (Room() == 0) {
      Block& b = NewBlock(std::clamp<std::size_t>(size_, 16, 4096));
      // A block this large is part of a file's records, which fill it.
      if (b.items.capacity() * sizeof(T) >= 64 * 1024) common::Prefault(b.items.data(), b.items.capacity() * sizeof(T));
    }
    ++size_;
    return blocks_.back().items.emplace_back(std::forward<Args>(args)...);
  }
  // Says that about `n` more records are coming (a reader's estimate): when they fill a huge
  // page or more and the last block has no room for them, they get a block of their own of
  // the whole huge pages that 31/32 of the estimate fill; the rest go into blocks as usual.
  void Expect(std::size_t n) {
    const std::size_t huge = n / 32 * 31 * sizeof(T) / common::kHugePage;
    if (huge > 0 && Room() < n) NewBlock(huge * common::kHugePage / sizeof(T));
  }
  // The records block by block, for loops that walk them all: [first, last) of block `b`.
  std::size_t BlockCount() const { return blocks_.size(); }
  std::pair<T*, T*> BlockRange(std::size_t b) {
    auto& items = blocks_[b].items;
    return {items.data(), items.data() + items.size()};
  }
  RecordStore& Store() { return store_; }
  void clear() {
    blocks_.clear();
    size_ = 0;
    store_.Clear();
  }

 private:
  [[gnu::always_inline]] std::size_t Room() const {
    return blocks_.empty() ? 0 : blocks_.back().items.capacity() - blocks_.back().items.size();
  }
  Block& NewBlock(std::size_t capacity) {
    Block& b = blocks_.emplace_back();
    b.start = size_;
    b.items.reserve(capacity);
    return b;
  }
  template <class Blocks>
  static auto& At(Blocks& blocks, std::size_t i) {
    if (blocks.size() == 1) return blocks[0].items[i];
    auto b = std::upper_bound(blocks.begin(), blocks.end(), i,
                              [](std::size_t v, const Block& block) { return v < block.start; });
    --b;
    return b->items[i - b->start];
  }

  std::vector<Block> blocks_;
  std::size_t size_ = 0;
  RecordStore store_;
};
