// The pictures of a book's tool bar, logo and splash, judged from their headers before anything
// is decoded: one size rule that the viewer and the book tool both apply. No Qt: BMP and ICO
// headers are read here, JPEG through libjpeg (the caller links it).
#pragma once

#include <string>
#include <string_view>

#include "model/Errors.h"

namespace lumidex {

// A picture that cannot be decoded: unknown extension, metafile, corrupt or oversized data.
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};

// The largest picture: 16384 pixels a side and 64 M pixels, so a decoded picture of 32 bits a
// pixel takes at most 256 MB.
constexpr long long kMaxPictureSide = 16384;
constexpr long long kMaxPicturePixels = 64LL * 1024 * 1024;

// The format of a picture file by its extension (any case, without the dot): "bmp", "ico",
// "jpg", "jpeg", "wmf" or "emf". Throws EInvalidGraphic "Unknown picture file extension (.%s)"
// for any other.
std::string PictureFormatOf(std::string_view path);

struct PictureSize {
  long long width = 0;
  long long height = 0;
};

// The size a picture's header claims, once it has passed the size rule. format is one that
// PictureFormatOf returns; name names the picture in messages. BMP: the file header and either
// header version (12-byte core or 40 bytes and later; a negative height is a top-down picture);
// ICO: the directory and the header of each image in it (the largest is returned); JPEG:
// libjpeg's header reading. Reads nothing past the header. Throws EInvalidGraphic "Picture of
// %d x %d pixels is too large", or "Picture \"%s\" is corrupt: %s" for a header that is not
// the format's or is cut short, and the metafile refusal for "wmf" and "emf".
PictureSize ReadPictureHeader(std::string_view format, std::string_view name,
                              std::string_view data);

// ReadPictureHeader, then whether the data is a whole, valid picture: BMP header fields, the
// palette and the pixel data against the data's length (RLE data walked to its end); every
// ICO directory entry inside the data and its image's header, palette and pixels inside the
// entry; a JPEG decoded in full a row at a time, libjpeg's warnings of damaged data counting as
// errors. Throws as ReadPictureHeader.
void VerifyPicture(std::string_view format, std::string_view name, std::string_view data);

// Where a JPEG's rows go as they are decoded: 8-bit RGB, width x 3 bytes a row.
class IJpegRows {
 public:
  virtual ~IJpegRows() = default;
  // Called once the header has passed the size rule, before any row; may throw.
  virtual void Start(long long width, long long height) = 0;
  // The buffer for row y, from 0 to height - 1 in order.
  virtual unsigned char* Row(long long y) = 0;
};

enum class JpegWarnings { Ignore, AreErrors };

// Decodes a JPEG through libjpeg into rows. Throws EInvalidGraphic "Picture of %d x %d pixels
// is too large" before Start, and "Picture \"%s\" is corrupt: %s" with libjpeg's message (its
// warnings too with JpegWarnings::AreErrors).
void DecodeJpegRows(std::string_view name, std::string_view data, IJpegRows& rows,
                    JpegWarnings warnings);

}  // namespace lumidex
