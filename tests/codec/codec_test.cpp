/*
 * Checks MD5 digests against fixed values, the data file coding against its own round trip and
 * against damaged input, and the splitters against one awkward text each.
 */
#include <gtest/gtest.h>

#include "core/codec/Codec.h"

TEST(Codec, Md5IsLowerCaseHex) {
  EXPECT_EQ(codec::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(codec::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // MD5 gives 16 bytes, two hex digits each, so the length is 32 for multi-byte text too.
  EXPECT_EQ(codec::Md5Hex("语法").size(), 32u);
}

TEST(Codec, DataFileRoundTripAndDamage) {
  std::string text = "1#书#介绍#3#1\r\n\r\n2#b#c#1#1\r\n";
  std::string file = codec::EncodeDataFile(text);
  auto back = codec::DecodeDataFile(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, text);
  // White space inside the Base64 text is ignored.
  std::string wrapped = file.substr(0, 10) + "\n  " + file.substr(10);
  EXPECT_EQ(codec::DecodeDataFile(wrapped).value_or(""), text);
  // A truncated copy does not decode.
  EXPECT_FALSE(codec::DecodeDataFile(file.substr(0, file.size() / 2 / 4 * 4)));
  EXPECT_FALSE(codec::DecodeDataFile(""));
  EXPECT_FALSE(codec::DecodeDataFile("not base64 !"));
}

TEST(Codec, LinesAndFields) {
  // Only "\r\n" ends a line: the lone "\n" stays inside "b\nc", and the empty line is dropped.
  auto lines = codec::SplitLines("a\r\n\r\nb\nc\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "b\nc");
  auto f = codec::SplitFields("1##x#", '#');
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1], "");
  EXPECT_EQ(f[3], "");
}
