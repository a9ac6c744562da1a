#include "model/Stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/Errors.h"

namespace lumidex {

std::int64_t TStream::Size() {
  std::int64_t position = Position();
  std::int64_t size = Seek(0, static_cast<int>(SeekOrigin::End));
  SetPosition(position);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count != 0 && Read(buffer, count) != count) Raise<EReadError>(Msg::StreamReadError);
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) Raise<EWriteError>(Msg::StreamWriteError);
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::int64_t kChunk = 64 * 1024;
  std::vector<char> buffer(static_cast<std::size_t>(std::min(count, kChunk)));
  std::int64_t left = count;
  while (left > 0) {
    std::int64_t n = std::min(left, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

std::int64_t TStream::ReadWithin(std::string_view data, std::int64_t& position, void* buffer,
                                 std::int64_t count) {
  std::int64_t size = static_cast<std::int64_t>(data.size());
  std::int64_t n = std::clamp<std::int64_t>(size - position, 0, std::max<std::int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, data.data() + position, static_cast<std::size_t>(n));
  position += n;
  return n;
}

std::int64_t TStream::SeekWithin(std::int64_t size, std::int64_t& position, std::int64_t offset,
                                 int origin) {
  switch (origin) {
    case 0: position = offset; break;
    case 1: position += offset; break;
    case 2: position = size + offset; break;
    default: break;
  }
  position = std::clamp<std::int64_t>(position, 0, size);
  return position;
}

std::int64_t TStringStream::Read(void* buffer, std::int64_t count) {
  return ReadWithin(data_, position_, buffer, count);
}

std::int64_t TStringStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (position_ + count > Size()) data_.resize(static_cast<std::size_t>(position_ + count));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ += count;
  return count;
}

std::int64_t TStringStream::Seek(std::int64_t offset, int origin) {
  return SeekWithin(Size(), position_, offset, origin);
}

void TStringStream::SetSize(std::int64_t size) {
  data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  position_ = std::min(position_, Size());
}

std::int64_t TReadOnlyStream::Read(void* buffer, std::int64_t count) {
  return ReadWithin(data_, position_, buffer, count);
}

std::int64_t TReadOnlyStream::Seek(std::int64_t offset, int origin) {
  return SeekWithin(Size(), position_, offset, origin);
}

void TReadOnlyStream::SetSize(std::int64_t) {
  Raise<EWriteError>(Msg::StreamWriteError);
}

}  // namespace lumidex
