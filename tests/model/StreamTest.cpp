#include <gtest/gtest.h>

#include "model/Stream.h"
#include "store/MFS.h"

namespace lumidex {
namespace {

// The same seek and size rules hold for a store file's stream and a string stream.
class StreamContractTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      auto file = store.Session().CreateFileStream("f", dispCreateNew, 0);
      stream = std::move(file);
    } else {
      stream = std::make_unique<TStringStream>();
    }
    stream->WriteBuffer("abcd", 4);
  }
  TMFS store;
  std::unique_ptr<TStream> stream;
};

TEST_P(StreamContractTest, SeekClampsToTheData) {
  struct Case {
    std::int64_t start, offset;
    int origin;
    std::int64_t expected;
  };
  const Case cases[] = {
      {0, 10, 0, 4}, {0, -1, 2, 3}, {0, 1, 2, 4}, {0, -10, 2, 0}, {2, 1, 1, 3},
      {2, -5, 1, 0}, {2, 0, 2, 4},  {1, 3, 7, 1}, {3, -3, 0, 0},
  };
  for (const Case& c : cases) {
    stream->SetPosition(c.start);
    EXPECT_EQ(stream->Seek(c.offset, c.origin), c.expected)
        << c.start << " " << c.offset << " " << c.origin;
  }
}

TEST_P(StreamContractTest, ReadWriteAndSize) {
  char buffer[8] = {};
  stream->SetPosition(4);
  EXPECT_EQ(stream->Read(buffer, 8), 0);
  EXPECT_EQ(stream->Write("xyz", 3), 3);
  EXPECT_EQ(stream->Size(), 7);
  stream->SetPosition(2);
  EXPECT_EQ(stream->Read(buffer, 8), 5);
  EXPECT_EQ(std::string(buffer, 5), "cdxyz");
  stream->SetPosition(1);
  stream->WriteBuffer("B", 1);
  stream->SetSize(3);
  EXPECT_EQ(stream->Position(), 2);
  stream->SetSize(1);
  EXPECT_EQ(stream->Position(), 1);
  EXPECT_EQ(stream->Size(), 1);
  stream->SetPosition(0);
  EXPECT_THROW(stream->ReadBuffer(buffer, 2), EReadError);
  stream->SetPosition(0);
  stream->ReadBuffer(buffer, 1);
  EXPECT_EQ(buffer[0], 'a');
}

TEST_P(StreamContractTest, CopyFromTakesAWholeSourceForCountZero) {
  TStringStream source(std::string("0123456789"));
  source.SetPosition(5);
  stream->SetPosition(0);
  EXPECT_EQ(stream->CopyFrom(source, 0), 10);
  source.SetPosition(2);
  EXPECT_EQ(stream->CopyFrom(source, 3), 3);
  stream->SetPosition(0);
  char buffer[13];
  stream->ReadBuffer(buffer, 13);
  EXPECT_EQ(std::string(buffer, 13), "0123456789234");
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamContractTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "StoreFile" : "String"; });

TEST(MFSFileStreamTest, WritePastALaterShortenedFileStaysInBounds) {
  TMFS store;
  auto stream = store.Session().CreateFileStream("f", dispCreateNew, 0);
  stream->WriteBuffer("0123456789", 10);
  stream->File()->Data = "ab";  // shortened behind the stream's back
  char buffer[4];
  EXPECT_EQ(stream->Read(buffer, 4), 0);
  EXPECT_EQ(stream->Write("c", 1), 1);
  EXPECT_EQ(stream->File()->Data, "abc");
}

}  // namespace
}  // namespace lumidex
