#include "shell/Pictures.h"

// libjpeg's header needs these first.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <QByteArray>

#include "model/StorePath.h"
#include "model/Text.h"

namespace lumidex {

namespace {

constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 64LL * 1024 * 1024;

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void JpegQuiet(j_common_ptr) {}

}  // namespace

QImage DecodeJpeg(std::string_view data) {
  // No object with a destructor may live between setjmp and the decoder's calls: a longjmp
  // out of libjpeg skips destructors. The image is created only once the header is known.
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegErrorExit;
  errors.manager.output_message = JpegQuiet;
  QImage image;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    Raise<EInvalidGraphic>(Msg::PictureCorrupt, {"JPEG", errors.message});
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  if (info.image_width > kMaxSide || info.image_height > kMaxSide ||
      static_cast<long long>(info.image_width) * info.image_height > kMaxPixels) {
    const int width = static_cast<int>(info.image_width);
    const int height = static_cast<int>(info.image_height);
    jpeg_destroy_decompress(&info);
    Raise<EInvalidGraphic>(Msg::PictureTooLarge, {width, height});
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                 QImage::Format_RGB888);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return image;
}

std::string PictureFormatOf(std::string_view path) {
  std::string extension = LowerCase(ExtractFileExt(NormalizeSlashes(path)));
  if (!extension.empty()) extension.erase(0, 1);
  for (const char* known : {"bmp", "ico", "jpg", "jpeg", "wmf", "emf"})
    if (extension == known) return extension;
  Raise<EInvalidGraphic>(Msg::PictureUnknownExtension, {extension});
}

TPicture DecodePicture(std::string_view path, std::string_view data) {
  const std::string extension = PictureFormatOf(path);
  const QByteArray bytes(data.data(), static_cast<qsizetype>(data.size()));
  TPicture picture;
  if (extension == "bmp" || extension == "ico") {
    picture.isIcon = extension == "ico";
    if (!picture.image.loadFromData(bytes, picture.isIcon ? "ICO" : "BMP"))
      Raise<EInvalidGraphic>(Msg::PictureCorrupt,
                             {std::string(path), "the data is not a " + extension + " picture"});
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
