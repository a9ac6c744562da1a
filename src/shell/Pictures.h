// The tool bar's pictures: decoding by file extension (bmp and ico through Qt's readers, jpg
// and jpeg through libjpeg), each after model/PictureInfo.h has read its header and applied
// the size rule, and the image list with its mask colours.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Errors.h"
#include "model/PictureInfo.h"

namespace lumidex {

// An image the image list refuses: "Invalid toolbar image size".
class EInvalidOperation : public Exception {
  using Exception::Exception;
};

struct TPicture {
  QImage image;
  bool isIcon = false;
};

// Decodes the picture by the path's extension (any case): "bmp", "ico", "jpg", "jpeg". Throws
// EInvalidGraphic "Unknown picture file extension (.%s)" for any other extension, a clear
// refusal for "wmf" and "emf", ReadPictureHeader's refusals (a picture past the size rule
// among them) before anything is decoded, and the decoder's error for corrupt data.
TPicture DecodePicture(std::string_view path, std::string_view data);

// JPEG through libjpeg, refused past the size rule; errors name the picture "JPEG".
QImage DecodeJpeg(std::string_view data);

// A colour of the platform's layout 0x00BBGGRR as Qt's.
QRgb ColourOf(std::uint32_t bgr);

// Images of one size. A bitmap is added with a mask colour whose pixels become transparent; a
// bitmap wider than the size is split into several images; an icon is scaled to the size.
class TImageList {
 public:
  TImageList(int width, int height) : width_(width), height_(height) {}

  // Returns the position of the first image added. Throws EInvalidOperation "Invalid toolbar
  // image size" for a bitmap smaller than the size.
  int AddMasked(const QImage& bitmap, QRgb maskColour);
  int AddIcon(const QImage& icon);

  int Count() const { return static_cast<int>(images_.size()); }
  const QImage& Image(int index) const { return images_.at(static_cast<std::size_t>(index)); }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_;
  int height_;
  std::vector<QImage> images_;
};

// The mask colour of a bitmap: the MaskColor value when given, else its pixel at (x, y)
// (clamped into the bitmap).
QRgb MaskColourOf(const QImage& bitmap, std::optional<std::uint32_t> maskColor, int x, int y);

}  // namespace lumidex
