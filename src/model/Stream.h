// The stream contract shared by store files and in-memory buffers, with the generic helpers
// (read exactly, write exactly, copy) that work on any stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumidex {

enum class SeekOrigin { Beginning = 0, Current = 1, End = 2 };

class TStream {
 public:
  virtual ~TStream() = default;

  // Copies up to count bytes and returns how many were copied (0 at the end).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Returns the number of bytes taken.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Returns the new position. The origin is an int because callers (the cabinet reader's
  // callbacks) pass values that may lie outside the three named ones.
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  virtual void SetSize(std::int64_t size) = 0;
  virtual std::int64_t Size();

  std::int64_t Position() { return Seek(0, static_cast<int>(SeekOrigin::Current)); }
  void SetPosition(std::int64_t position) {
    Seek(position, static_cast<int>(SeekOrigin::Beginning));
  }

  // Throw EReadError "Stream read error" / EWriteError "Stream write error" when fewer bytes
  // than count move.
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies count bytes from source's position, or all of source from its start when count is 0.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

 protected:
  // The rules of streams over bytes in memory: a read stops at the end; a seek from the
  // beginning (0), the current position (1) or the end (2) is clamped into 0..size, and any
  // other origin leaves the position as it is.
  static std::int64_t ReadWithin(std::string_view data, std::int64_t& position, void* buffer,
                                 std::int64_t count);
  static std::int64_t SeekWithin(std::int64_t size, std::int64_t& position, std::int64_t offset,
                                 int origin);
};

// A read/write stream over a byte string it owns.
class TStringStream : public TStream {
 public:
  TStringStream() = default;
  explicit TStringStream(std::string data) : data_(std::move(data)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

  const std::string& DataString() const { return data_; }
  std::string TakeData() {
    position_ = 0;
    return std::move(data_);
  }

 private:
  std::string data_;
  std::int64_t position_ = 0;
};

// A read-only stream over bytes it does not own; they must outlive the stream. Writing and
// resizing fail (Write takes nothing, SetSize throws EWriteError).
class TReadOnlyStream : public TStream {
 public:
  explicit TReadOnlyStream(std::string_view data) : data_(data) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

 private:
  std::string_view data_;
  std::int64_t position_ = 0;
};

}  // namespace lumidex
