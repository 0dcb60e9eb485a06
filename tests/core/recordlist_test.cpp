/*
 * Checks the storage behind the record lists: text and pointer lists are copied into a store and
 * read through light views, and records are built in blocks that do not move. The tests remember
 * the address of every record as it is added and compare it later by iteration and by index,
 * because other code keeps such pointers while a list grows. A hint of the coming size may change
 * how blocks are taken, but not order or addresses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RecordList.h"

namespace {

struct Item {
  int id = 0;
  RecordText name;
};

}  // namespace

TEST(RecordText, ReadsAsTheStringItViews) {
  RecordStore store;
  const RecordText empty, text = store.Copy("Hello\r\nWorld"), chinese = store.Copy("名词的复数");
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty, "");
  EXPECT_FALSE(text.empty());
  // The line break counts as two characters: 5 + 2 + 5 = 12, with no conversion.
  EXPECT_EQ(text.size(), 12u);
  EXPECT_EQ(text, "Hello\r\nWorld");
  EXPECT_EQ(std::string(text.begin(), text.end()), "Hello\r\nWorld");
  EXPECT_EQ(chinese.size(), std::string("名词的复数").size());
  const std::string copy = text;
  EXPECT_EQ(copy, "Hello\r\nWorld");
  EXPECT_EQ("讲解：" + chinese + "\n", "讲解：名词的复数\n");
  EXPECT_EQ(chinese + std::string("!"), "名词的复数!");
  EXPECT_EQ(std::string("<") + chinese, "<名词的复数");
  // Offset 7 skips Hello and both characters of the line break.
  EXPECT_EQ(std::string_view(text).substr(7), "World");
}

TEST(RecordList, RecordsKeepTheirPlaceAsTheListGrows) {
  RecordList<Item> list;
  std::vector<Item*> seen;
  for (int i = 0; i < 10000; ++i) {
    Item& item = list.Emplace();
    item.id = i;
    // The text is built in a temporary that dies with this statement, so the name must view the
    // copy in the store.
    item.name = list.Store().Copy("item " + std::to_string(i));
    seen.push_back(&item);
  }
  ASSERT_EQ(list.size(), 10000u);
  int next = 0;
  for (Item& item : list) {
    ASSERT_EQ(&item, seen[static_cast<std::size_t>(next)]) << next;
    ++next;
  }
  EXPECT_EQ(next, 10000);
  // The indices take the first and last record and both sides of 16.
  for (std::size_t i : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{4095}, std::size_t{9999}}) {
    EXPECT_EQ(&list[i], seen[i]) << i;
    EXPECT_EQ(list[i].name, "item " + std::to_string(i)) << i;
  }
  EXPECT_EQ(&list.front(), seen.front());
  EXPECT_EQ(&list.back(), seen.back());
  EXPECT_EQ(list.Add(Item{-1, {}}).id, -1);
  EXPECT_EQ(list.back().id, -1);

  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.begin() == list.end());
  // After clear the indices start at 0 again; the addresses collected above must no longer be
  // used.
  list.Emplace().id = 7;
  EXPECT_EQ(list[0].id, 7);
}

// A reader's hint of how many records follow gives them a block of whole huge pages; the
// records keep their order, places and indices whether the hint was right, far too high or
// too low (the rest then go into blocks as usual).
TEST(RecordList, HintedRecordsKeepTheirPlaceAndOrder) {
  constexpr int kCount = 200000;  // 3.2 MB of 16-byte records
  std::size_t unhintedBlocks = 0;
  // The hints are none, exact, five times too high and 140000, which is too low. The run without a
  // hint must come first, as it sets the block count the others are measured against.
  for (std::size_t hint : {std::size_t{0}, std::size_t{kCount}, std::size_t{5 * kCount}, std::size_t{kCount * 7 / 10}}) {
    SCOPED_TRACE(hint);
    RecordList<Item> list;
    std::vector<Item*> seen;
    for (int i = 0; i < kCount; ++i) {
      // The hint comes after 1000 records, so some already lie in ordinary blocks and must stay
      // where they are.
      if (i == 1000) list.Expect(hint);
      Item& item = list.Emplace();
      item.id = i;
      seen.push_back(&item);
    }
    if (hint == 0) unhintedBlocks = list.BlockCount();
    // The low hint is left out here, since its remaining records need ordinary blocks; it is
    // checked for order and places alone.
    if (hint >= kCount) {
      EXPECT_LT(list.BlockCount() + 20, unhintedBlocks) << "a block of huge pages took most";
    }
    int next = 0;
    for (Item& item : list) {
      ASSERT_EQ(&item, seen[static_cast<std::size_t>(next)]) << next;
      ASSERT_EQ(item.id, next);
      ++next;
    }
    EXPECT_EQ(next, kCount);
    // 999 and 1000 lie on either side of the moment the hint was given.
    for (std::size_t i : {std::size_t{999}, std::size_t{1000}, std::size_t{140000}, std::size_t{kCount - 1}})
      EXPECT_EQ(&list[i], seen[i]) << i;
    list.clear();
    EXPECT_TRUE(list.empty());
  }
}

TEST(RecordList, KeptPointListsAndLargeBlocks) {
  RecordStore store;
  KnowledgeInfo a, b;
  const PointRefs none = store.Copy(std::vector<KnowledgeInfo*>{});
  EXPECT_TRUE(none.empty());
  const PointRefs two = store.Copy({&a, &b});
  EXPECT_EQ(two, (std::vector<KnowledgeInfo*>{&a, &b}));
  EXPECT_EQ(two[1], &b);
  // A request past the small blocks gets one of its own, aligned like the rest.
  auto* many = store.Allocate<KnowledgeInfo*>(100000);
  for (int i = 0; i < 100000; ++i) many[i] = &a;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(many) % alignof(KnowledgeInfo*), 0u);
  // The earlier list is read again to show that the large request did not disturb it.
  EXPECT_EQ(two[0], &a);
}
