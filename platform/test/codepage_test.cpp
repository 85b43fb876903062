#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace lattix::platform {
namespace {

// "한글 문서.txt": UTF-8 and its bytes in code page 949.
const std::string kKoreanUtf8 = "\xED\x95\x9C\xEA\xB8\x80 \xEB\xAC\xB8\xEC\x84\x9C.txt";
const std::string kKoreanCp949 = "\xC7\xD1\xB1\xDB \xB9\xAE\xBC\xAD.txt";

TEST(Codepage, KoreanRoundTripsThrough949) {
  EXPECT_EQ(Cp949ToUtf8(kKoreanCp949), kKoreanUtf8);
  EXPECT_EQ(Utf8ToCp949(kKoreanUtf8), kKoreanCp949);
  // A syllable outside KS X 1001 that only the 949 extension (UHC) holds: "똠" = 8C 63.
  EXPECT_EQ(Cp949ToUtf8("\x8C\x63"), "\xEB\x98\xA0");
  EXPECT_EQ(Utf8ToCp949("\xEB\x98\xA0"), "\x8C\x63");
  EXPECT_EQ(Cp949ToUtf8(""), "");
  const std::string long_text(100000, 'a');  // output beyond the first buffer
  EXPECT_EQ(Cp949ToUtf8(long_text + kKoreanCp949), long_text + kKoreanUtf8);
}

TEST(Codepage, RefusesWhatItCannotConvertExactly) {
  EXPECT_FALSE(Cp949ToUtf8("\xC7"));                        // a lead byte without its trail
  EXPECT_FALSE(Cp949ToUtf8("\xFF\xFF"));                    // no such character
  EXPECT_FALSE(Utf8ToCp949("\xF0\x9F\x98\x80"));            // an emoji has no 949 form
  EXPECT_FALSE(Utf8ToCp949("\xED\x95"));                    // cut UTF-8
  EXPECT_FALSE(Utf8ToUtf16("\xC0\xAF"));                    // overlong "/"
  EXPECT_FALSE(Utf16ToUtf8(std::u16string(1, u'\xD800')));  // lone surrogate
}

TEST(Codepage, Utf16RoundTrip) {
  const std::u16string wide = u"\uD55C\uAE00 \U0001F600/a";
  const std::string utf8 = "\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80/a";
  EXPECT_EQ(Utf8ToUtf16(utf8), wide);
  EXPECT_EQ(Utf16ToUtf8(wide), utf8);
}

}  // namespace
}  // namespace lattix::platform
