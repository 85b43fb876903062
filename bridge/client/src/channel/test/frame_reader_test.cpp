/*
 * Checks the frame reader by cutting known streams into pieces of chosen sizes and comparing the
 * frames that come out. The streams are built with the same append functions that write frames,
 * and one helper drives the reader in its working order: prepare room, copy, commit, then take
 * frames until none is left.
 */
#include "channel/frame_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "channel/frame.h"

namespace lattix {
namespace {

std::string Frame(std::string_view body) {
  std::string out;
  AppendFrame(out, body);
  return out;
}

// Feeds the stream to the reader in pieces of the given size and collects every frame.
std::vector<std::string> ReadInPieces(FrameReader &reader, const std::string &stream, std::size_t piece) {
  std::vector<std::string> frames;
  for (std::size_t at = 0; at < stream.size();) {
    const auto room = reader.Prepare();
    // The reader may offer less room than the piece size, so a piece can be split further; the
    // last one is cut to what remains.
    const std::size_t count = std::min({piece, room.size(), stream.size() - at});
    std::memcpy(room.data(), stream.data() + at, count);
    reader.Commit(count);
    at += count;
    while (auto body = reader.Next()) frames.emplace_back(*body);
  }
  return frames;
}

TEST(FrameReader, FramesComeWholeHoweverTheStreamIsCut) {
  const std::string large(200000, 'L');
  const std::string stream = Frame("") + Frame("one") + Frame(large) + Frame(std::string(11, 'x')) + Frame("tail");
  const std::vector<std::string> expected = {"", "one", large, std::string(11, 'x'), "tail"};
  // Each frame starts with a 4-byte length: pieces of 1 and 3 cut inside it, 4 ends right after
  // it, and 5 takes the whole empty frame plus the first length byte of "one".
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{4096},
                            stream.size()}) {
    FrameReader reader(1 << 20);
    EXPECT_EQ(ReadInPieces(reader, stream, piece), expected) << "pieces of " << piece;
    EXPECT_FALSE(reader.InFrame());
  }
}

TEST(FrameReader, FramesOverTheLimitAreSkippedAndTheStreamStaysInStep) {
  const std::string stream = Frame("12345") + Frame("123456") + Frame(std::string(70000, 'b')) + Frame("ok");
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
    // The limit is inclusive: a body of 5 bytes passes, one of 6 is skipped.
    FrameReader reader(5);
    EXPECT_EQ(ReadInPieces(reader, stream, piece), (std::vector<std::string>{"12345", "ok"})) << piece;
  }
  // A length field of 4 GiB costs nothing: its bytes are counted away, never held.
  FrameReader reader(5);
  // The length reads as 4294967295 and only 1000 body bytes follow, so the reader is still inside
  // the frame at the end.
  const std::string huge = std::string("\xff\xff\xff\xff", 4) + std::string(1000, 'z');
  EXPECT_TRUE(ReadInPieces(reader, huge, 100).empty());
  EXPECT_TRUE(reader.InFrame());
}

TEST(FrameReader, AStreamThatEndsInsideAFrameIsCutShort) {
  // The whole frame is 4 + 6 = 10 bytes; 2 bytes end inside the length, 7 end after "abc".
  for (const std::string &stream : {Frame("abcdef").substr(0, 2), Frame("abcdef").substr(0, 7)}) {
    FrameReader reader(100);
    EXPECT_TRUE(ReadInPieces(reader, stream, 1).empty());
    EXPECT_TRUE(reader.InFrame());
  }
}

TEST(FrameReader, ModuleFramesCarryTheirConnectionId) {
  std::string stream;
  AppendModuleFrame(stream, 0x01020304, "text");
  AppendFrame(stream, "abc");  // too short to carry an id
  FrameReader reader(100);
  // The 3-byte body still comes out as a frame; only the split into id and text, which needs 4
  // bytes for the id, refuses it.
  const auto frames = ReadInPieces(reader, stream, 2);
  ASSERT_EQ(frames.size(), 2u);
  const auto text = SplitModuleText(frames[0]);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->connection_id, 0x01020304u);
  EXPECT_EQ(text->text, "text");
  EXPECT_FALSE(SplitModuleText(frames[1]));
}

}  // namespace
}  // namespace lattix
