#include "shell/Pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <utility>

namespace lumidex {

namespace {

// Rows straight into the image; the image exists once the size rule has passed.
class ImageRows : public IJpegRows {
 public:
  void Start(long long width, long long height) override {
    image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB888);
    if (image.isNull())
      Raise<EInvalidGraphic>(Msg::PictureCorrupt, {"JPEG", "no memory for the picture"});
  }
  unsigned char* Row(long long y) override { return image.scanLine(static_cast<int>(y)); }

  QImage image;
};

// Qt's readers refuse pictures above their own allocation limit, which may be below what the
// size rule lets through; for the rule to decide, the limit covers it while a picture is read.
class AllocationLimitForPictures {
 public:
  AllocationLimitForPictures() : previous_(QImageReader::allocationLimit()) {
    constexpr int kRuleMegabytes = static_cast<int>(kMaxPicturePixels * 4 >> 20);
    if (previous_ != 0 && previous_ < kRuleMegabytes)
      QImageReader::setAllocationLimit(kRuleMegabytes);
  }
  ~AllocationLimitForPictures() { QImageReader::setAllocationLimit(previous_); }
  AllocationLimitForPictures(const AllocationLimitForPictures&) = delete;
  AllocationLimitForPictures& operator=(const AllocationLimitForPictures&) = delete;

 private:
  int previous_;
};

}  // namespace

QImage DecodeJpeg(std::string_view data) {
  ImageRows rows;
  DecodeJpegRows("JPEG", data, rows, JpegWarnings::Ignore);
  return std::move(rows.image);
}

TPicture DecodePicture(std::string_view path, std::string_view data) {
  const std::string extension = PictureFormatOf(path);
  TPicture picture;
  if (extension == "bmp" || extension == "ico") {
    ReadPictureHeader(extension, path, data);
    picture.isIcon = extension == "ico";
    QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, picture.isIcon ? "ICO" : "BMP");
    AllocationLimitForPictures limit;
    if (!reader.read(&picture.image))
      Raise<EInvalidGraphic>(Msg::PictureCorrupt,
                             {path, FormatMessage(Msg::PictureNotOfKind, {extension})});
  } else if (extension == "jpg" || extension == "jpeg") {
    picture.image = DecodeJpeg(data);
  } else {  // a metafile
    Raise<EInvalidGraphic>(Msg::PictureMetafileUnsupported, {extension});
  }
  return picture;
}

QRgb ColourOf(std::uint32_t bgr) {
  return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QRgb MaskColourOf(const QImage& bitmap, std::optional<std::uint32_t> maskColor, int x, int y) {
  if (maskColor) return ColourOf(*maskColor);
  if (bitmap.isNull()) return qRgb(0, 0, 0);
  x = std::clamp(x, 0, bitmap.width() - 1);
  y = std::clamp(y, 0, bitmap.height() - 1);
  return bitmap.pixel(x, y) | 0xFF000000u;
}

int TImageList::AddMasked(const QImage& bitmap, QRgb maskColour) {
  if (bitmap.width() < width_ || bitmap.height() < height_)
    Raise<EInvalidOperation>(Msg::ToolbarInvalidImageSize);
  const int first = Count();
  const QImage argb = bitmap.convertToFormat(QImage::Format_ARGB32);
  for (int left = 0; left + width_ <= argb.width(); left += width_) {
    QImage piece = argb.copy(left, 0, width_, height_);
    for (int y = 0; y < height_; ++y) {
      auto* row = reinterpret_cast<QRgb*>(piece.scanLine(y));
      for (int x = 0; x < width_; ++x)
        if ((row[x] | 0xFF000000u) == (maskColour | 0xFF000000u)) row[x] = qRgba(0, 0, 0, 0);
    }
    images_.push_back(std::move(piece));
  }
  return first;
}

int TImageList::AddIcon(const QImage& icon) {
  images_.push_back(icon.convertToFormat(QImage::Format_ARGB32)
                        .scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return Count() - 1;
}

}  // namespace lumidex
