// Pictures of the tool bar, logo and splash as the viewer and the book tool judge them: the
// header rule and the whole-file check. The first byte picks the format.
#include <cstdint>
#include <string_view>

#include "model/PictureInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kFormats[] = {"bmp", "ico", "jpg"};
  const std::string_view format = kFormats[data[0] % 3];
  const std::string_view picture(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    const lumidex::PictureSize claimed = lumidex::ReadPictureHeader(format, "p", picture);
    if (claimed.width > lumidex::kMaxPictureSide || claimed.height > lumidex::kMaxPictureSide)
      __builtin_trap();  // a size that passed the rule is within it
    lumidex::VerifyPicture(format, "p", picture);
  } catch (const lumidex::EInvalidGraphic&) {
  }
  return 0;
}
