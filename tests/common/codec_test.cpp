#include <gtest/gtest.h>

#include "core/common/Codec.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

TEST(Codec, Md5IsLowerCaseHex) {
  EXPECT_EQ(common::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(common::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(common::Md5Hex("语法").size(), 32u);
}

TEST(Codec, DataFileRoundTripAndDamage) {
  std::string text = "1#书#介绍#3#1\r\n\r\n2#b#c#1#1\r\n";
  std::string file = common::EncodeDataFile(text);
  auto back = common::DecodeDataFile(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, text);
  // White space inside the Base64 text is ignored.
  std::string wrapped = file.substr(0, 10) + "\n  " + file.substr(10);
  EXPECT_EQ(common::DecodeDataFile(wrapped).value_or(""), text);
  // A truncated copy does not decode.
  EXPECT_FALSE(common::DecodeDataFile(file.substr(0, file.size() / 2 / 4 * 4)));
  EXPECT_FALSE(common::DecodeDataFile(""));
  EXPECT_FALSE(common::DecodeDataFile("not base64 !"));
}

// A small file that would inflate past the limit is refused like a damaged one; up to the
// limit it inflates, whatever its ratio.
TEST(Codec, InflatingStopsAtTheLimit) {
  const std::string text(100000, 'a');  // packs about a thousand times
  common::Bytes z = common::ZlibCompress(text);
  ASSERT_LT(z.size(), 1000u);
  EXPECT_EQ(common::InflateText(z.data(), z.size(), text.size()).value().size(), text.size());
  EXPECT_FALSE(common::InflateText(z.data(), z.size(), text.size() - 1));
  EXPECT_FALSE(common::InflateText(z.data(), z.size(), 4096));

  const std::string bomb = common::EncodeDataFile(std::string(common::kMaxDataText + 1, '#'));
  EXPECT_LT(bomb.size(), 200000u);
  EXPECT_FALSE(common::DecodeDataFileText(bomb));
  const std::string largest = common::EncodeDataFile(std::string(common::kMaxDataText, '#'));
  EXPECT_EQ(common::DecodeDataFileText(largest).value().size(), common::kMaxDataText);
}

// Texts that the stream's start promises to fill two huge pages or more get room mapped on its
// own and offered as huge pages. Whether the text then ends inside a page (its start packs far
// better than the rest), just before or after a page's end, or is too short for the mapping
// (its start packs far worse), it comes out whole, with the NUL padding after it.
TEST(Codec, LargeTextsInflateWholeWhereverTheyEnd) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::mt19937 random(7);
  auto noise = [&](std::size_t n) {
    std::string s(n, ' ');
    for (char& c : s) c = static_cast<char>('!' + random() % 90);
    return s;
  };
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"packs alike throughout", noise(5 * kMiB + 123)},
      {"a page's end, less the padding", noise(6 * kMiB - common::TextBuffer::kPadding)},
      {"a page's end, and one more", noise(6 * kMiB + 1)},
      {"start packs far better", std::string(64 * 1024, 'a') + noise(3 * kMiB)},
      {"start packs far worse", noise(512 * 1024) + std::string(6 * kMiB, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const common::Bytes z = common::ZlibCompress(c.text, 1);
    auto out = common::InflateText(z.data(), z.size());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), c.text.size());
    EXPECT_TRUE(out->view() == c.text);
    const char zeros[common::TextBuffer::kPadding] = {};
    EXPECT_EQ(std::memcmp(out->data() + out->size(), zeros, sizeof zeros), 0);
    common::TextBuffer moved = std::move(*out);
    EXPECT_EQ(moved.view().substr(moved.size() - 100), std::string_view(c.text).substr(c.text.size() - 100));
  }
}

// Four characters at a time while they are plain, one at a time from the first white space,
// padding or stray character on: every length and every such place decodes alike.
TEST(Codec, Base64OfEveryLengthAndAwkwardPlaces) {
  std::string bytes;
  for (int n = 0; n < 70; ++n) {
    const std::string text = common::Base64Encode(bytes);
    auto back = common::Base64Decode(text);
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(std::string(back->begin(), back->end()), bytes) << n;
    for (std::size_t at : {std::size_t{0}, text.size() / 2, text.size() / 2 + 1, text.size()}) {
      std::string spaced = text;
      spaced.insert(std::min(at, spaced.size()), "\r\n ");
      auto again = common::Base64Decode(spaced);
      ASSERT_TRUE(again) << n << " at " << at;
      EXPECT_EQ(*again, *back);
    }
    bytes.push_back(static_cast<char>(n * 37 + 11));
  }
  for (const char* bad : {"QUJD!EVG", "QUJDREVG!", "QUI=QUJD", "QUJ", "Q===", "QUJDRA==x"})
    EXPECT_FALSE(common::Base64Decode(bad)) << bad;
  EXPECT_EQ(common::DecodeDataFile(common::EncodeDataFile(std::string(200000, 'a'))).value_or("").size(), 200000u)
      << "text that packs far better than sixteen to one";
}

TEST(Codec, LinesAndFields) {
  auto lines = common::SplitLines("a\r\n\r\nb\nc\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "b\nc");
  auto f = common::SplitFields("1##x#", '#');
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1], "");
  EXPECT_EQ(f[3], "");
}

#include <set>

#include "core/common/VideoCatalogue.h"

TEST(VideoCatalogue, HoldsTheFixedNames) {
  const auto& names = common::VideoCatalogue();
  ASSERT_EQ(names.size(), 101u);
  std::set<std::string> keys;
  for (const auto& n : names) keys.insert(n.substr(0, 11));
  EXPECT_EQ(keys.size(), 97u);
  EXPECT_EQ(names.front(), "00000000000");
  EXPECT_EQ(names.back(), "20203061400");
}
