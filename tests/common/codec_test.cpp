#include <gtest/gtest.h>

#include "core/common/Codec.h"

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
