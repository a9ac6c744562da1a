/*
 * Judges BMP, ICO and JPEG pictures against one size limit, reading BMP and ICO headers by hand
 * and JPEGs through libjpeg. Every refusal is an EInvalidGraphic raised through NotOfKind,
 * Truncated, BadField or CheckSize. ReadPictureHeader reads only as far as each format's size
 * fields. VerifyPicture goes on to check that palettes and pixel data fit inside the data, walking
 * RLE codes and decoding every JPEG row into a scratch buffer. For JPEG, RunJpeg sets a jump point
 * that libjpeg's error exit returns to, and Jpeg turns the message stored there into an exception.
 */
#include "model/PictureInfo.h"

// libjpeg's header needs these first.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// The message codes, to tell warnings apart.
#include <jerror.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/StorePath.h"
#include "model/Text.h"

namespace lumidex {

namespace {

// --- Messages --------------------------------------------------------------------------------

[[noreturn]] void NotOfKind(std::string_view name, std::string_view kind) {
  // The outer message names the picture; the inner one names the format it failed to be.
  Raise<EInvalidGraphic>(Msg::PictureCorrupt, {name, FormatMessage(Msg::PictureNotOfKind, {kind})});
}

// needed is the end offset a read required and held is the length of the data it had; both are
// cast to long long for the formatter.
[[noreturn]] void Truncated(std::string_view name, std::uint64_t needed, std::uint64_t held) {
  Raise<EInvalidGraphic>(
      Msg::PictureCorrupt,
      {name, FormatMessage(Msg::PictureTruncated,
                           {static_cast<long long>(needed), static_cast<long long>(held)})});
}

[[noreturn]] void BadField(std::string_view name, std::string_view field, long long value) {
  Raise<EInvalidGraphic>(Msg::PictureCorrupt,
                         {name, FormatMessage(Msg::PictureBadField, {field, value})});
}

// The size rule; width and height are positive.
void CheckSize(long long width, long long height) {
  // Each side is tested first, so the product is only formed when both sides are at most 16384 and
  // cannot overflow. 8192 x 8192 is exactly 67108864 and passes; 16384 x 8192 fails on the
  // product.
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
    Raise<EInvalidGraphic>(Msg::PictureTooLarge, {width, height});
}

// --- Little-endian fields, read only where the caller has checked the length -----------------

std::uint32_t U16(std::string_view data, std::size_t at) {
  // Each byte goes through unsigned char so bytes above 0x7F are not sign-extended; the bytes 34
  // 12 give 0x1234.
  return static_cast<unsigned char>(data[at]) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8;
}

std::uint32_t U32(std::string_view data, std::size_t at) {
  // U16 returns a 32-bit value, so shifting the high half by 16 keeps every bit.
  return U16(data, at) | U16(data, at + 2) << 16;
}

std::int32_t I32(std::string_view data, std::size_t at) {
  // Reinterprets the 32 bits as two's complement, so FF FF FF FF reads as -1.
  return static_cast<std::int32_t>(U32(data, at));
}

// The first byte is the most significant, as PNG stores its IHDR width and height.
std::uint32_t U32BigEndian(std::string_view data, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(data[at + i]);
  return value;
}

// Bytes of one row of pixels, padded to four bytes.
std::uint64_t Stride(long long width, std::uint32_t bits) {
  // The row's bits are rounded up to whole 32-bit words. Width 3 at 24 bits gives 72 bits, (72 +
  // 31) / 32 = 3 words, so 12 bytes. The 64-bit product keeps a large width times 32 from
  // overflowing.
  return (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
}

bool ValidBitCount(std::uint32_t bits) {
  // Only these counts are accepted; every caller rejects any other value.
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Palette entries of a picture of `bits` a pixel whose header asks for `used` (0: all).
std::uint32_t PaletteEntries(std::string_view name, std::uint32_t bits, std::uint32_t used) {
  // Pictures above 8 bits a pixel get no palette, whatever the header's colour count says.
  if (bits > 8) return 0;
  // A count above 256 is refused at every bit depth; below that, a count larger than the depth
  // allows (say 20 at 4 bits) still passes.
  if (used > 256) BadField(name, "colour count", used);
  // Zero asks for the full palette: 2 entries at 1 bit, 256 at 8 bits.
  return used != 0 ? used : 1u << bits;
}

// --- BMP -------------------------------------------------------------------------------------

constexpr std::size_t kFileHeader = 14;
// The core header stores width and height as 16-bit fields; every later version stores them as
// 32-bit signed fields.
constexpr std::uint32_t kCoreHeader = 12;

// The values as stored in the info header's compression field at offset 30.
enum BmpCompression : std::uint32_t { RGB = 0, RLE8 = 1, RLE4 = 2, BITFIELDS = 3 };

struct BmpHeader {
  std::uint32_t headerSize;
  long long width;
  long long height;  // without its sign
};

BmpHeader ReadBmpHeader(std::string_view name, std::string_view data) {
  // The four extra bytes make the header size at offset 14 readable.
  if (data.size() < kFileHeader + 4 || data.substr(0, 2) != "BM") NotOfKind(name, "bmp");
  const std::uint32_t headerSize = U32(data, kFileHeader);
  // The versions the viewer's reader takes: core, Windows 3, OS/2 2, Windows 4 and 5.
  if (headerSize != kCoreHeader && headerSize != 40 && headerSize != 64 && headerSize != 108 &&
      headerSize != 124)
    BadField(name, "header size", headerSize);
  // After this check every fixed offset inside the header can be read. A core header gives 26
  // bytes, enough for offsets 18 to 25; a 40-byte header gives 54, enough for the colour count at
  // 46.
  if (data.size() < kFileHeader + headerSize)
    Truncated(name, kFileHeader + headerSize, data.size());
  BmpHeader header{headerSize, 0, 0};
  if (headerSize == kCoreHeader) {
    // Core sizes are unsigned 16-bit values, so they are never negative; a zero is caught below.
    header.width = U16(data, 18);
    header.height = U16(data, 20);
  } else {
    header.width = I32(data, 18);
    // The int32 value becomes long long before llabs, so even the most negative value does not
    // overflow; -100 gives 100.
    header.height = std::llabs(I32(data, 22));  // negative: stored top-down
  }
  // Height has lost its sign already, so only zero needs refusing there.
  if (header.width <= 0) BadField(name, "width", header.width);
  if (header.height == 0) BadField(name, "height", 0);
  CheckSize(header.width, header.height);
  return header;
}

// Follows RLE data from `at` to its end-of-bitmap code without decoding it.
void WalkRle(std::string_view name, std::string_view data, std::uint64_t at, bool rle8) {
  // Each step reads one pair. A nonzero first byte is a run of that many pixels, and the second
  // byte is its value. A zero first byte is an escape: 0 ends a line, 1 ends the bitmap, 2 is a
  // move, and 3 to 255 is a literal of that many pixels.
  for (;;) {
    // Bytes skipped by a move or a literal are only bounds-checked here on the next pass, which
    // still fails when they run past the end or leave no room for the end code.
    if (at + 2 > data.size()) Truncated(name, at + 2, data.size());
    const auto count = static_cast<unsigned char>(data[at]);
    const auto code = static_cast<unsigned char>(data[at + 1]);
    at += 2;
    if (count != 0 || code == 0) continue;  // a run, or the end of a line
    if (code == 1) return;                  // the end of the bitmap
    if (code == 2) {                        // a move: two more bytes
      at += 2;
      continue;
    }
    // RLE4 packs two pixels a byte. Code 5 gives 3 bytes, padded to 4; in RLE8 code 5 gives 5
    // bytes, padded to 6.
    const std::uint64_t bytes = rle8 ? code : (code + 1u) / 2;  // literal pixels
    at += bytes + (bytes & 1);                                  // padded to a word
  }
}

void VerifyBmp(std::string_view name, std::string_view data) {
  const BmpHeader header = ReadBmpHeader(name, data);
  const bool core = header.headerSize == kCoreHeader;
  // The core header keeps planes and bits at 14 + 8 and 14 + 10; the later headers keep them at 14
  // + 12 and 14 + 14.
  const std::uint32_t planes = U16(data, core ? 22 : 26);
  const std::uint32_t bits = U16(data, core ? 24 : 28);
  // A core header has no compression field, so it is taken as uncompressed.
  const std::uint32_t compression = core ? RGB : U32(data, 30);
  if (planes != 1) BadField(name, "plane count", planes);
  if (!ValidBitCount(bits) || (core && (bits == 16 || bits == 32)))
    BadField(name, "bit count", bits);
  const bool compressionFits = compression == RGB || (compression == RLE8 && bits == 8) ||
                               (compression == RLE4 && bits == 4) ||
                               (compression == BITFIELDS && (bits == 16 || bits == 32));
  if (!compressionFits) BadField(name, "compression", compression);

  // A 40-byte header using BITFIELDS is followed by three 4-byte masks; the larger headers hold
  // their masks inside themselves.
  const std::uint64_t masks = compression == BITFIELDS && header.headerSize == 40 ? 12 : 0;
  const std::uint64_t headerEnd = kFileHeader + header.headerSize + masks;
  // Core palettes use 3-byte entries and the others 4-byte entries; the colour count is read at
  // offset 46. An 8-bit picture with a 40-byte header and count 0 ends its palette at 54 + 256 * 4
  // = 1078.
  const std::uint64_t paletteEnd =
      headerEnd +
      std::uint64_t{PaletteEntries(name, bits, core ? 0 : U32(data, 46))} * (core ? 3 : 4);
  if (paletteEnd > data.size()) Truncated(name, paletteEnd, data.size());
  const std::uint32_t offset = U32(data, 10);  // 0: right after the palette
  // The offset may point before the palette's end, but never into the headers or past the data.
  if (offset != 0 && (offset < headerEnd || offset > data.size()))
    BadField(name, "pixel data offset", offset);
  const std::uint64_t pixels = offset != 0 ? offset : paletteEnd;

  // The length of RLE data is not in the header, so the codes are followed to find it.
  if (compression == RLE8 || compression == RLE4) {
    WalkRle(name, data, pixels, compression == RLE8);
    return;
  }
  // Uncompressed rows are padded strides: width 3 at 24 bits and height 2 need 12 * 2 = 24 bytes
  // from the pixel offset.
  const std::uint64_t end = pixels + Stride(header.width, bits) * header.height;
  if (end > data.size()) Truncated(name, end, data.size());
}

// --- ICO -------------------------------------------------------------------------------------

constexpr std::size_t kIconDirectory = 6;
// Each directory entry is 16 bytes, with the image's byte size at +8 and its offset at +12.
constexpr std::size_t kIconEntry = 16;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

struct IconImage {
  std::string name;  // the file's name and the image's number
  std::uint64_t offset;
  std::uint64_t bytes;
  bool png;
  long long width;
  long long height;
};

// The directory and each image's header, every size within the rule.
std::vector<IconImage> ReadIconHeaders(std::string_view name, std::string_view data) {
  // The first word must be 0 and the type word 1 or 2.
  if (data.size() < kIconDirectory || U16(data, 0) != 0 || (U16(data, 2) != 1 && U16(data, 2) != 2))
    NotOfKind(name, "ico");
  const std::uint32_t count = U16(data, 4);
  if (count == 0) BadField(name, "image count", 0);
  // count is at most 65535, so the 64-bit product cannot overflow.
  const std::uint64_t directoryEnd = kIconDirectory + std::uint64_t{count} * kIconEntry;
  if (directoryEnd > data.size()) Truncated(name, directoryEnd, data.size());
  std::vector<IconImage> images;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = kIconDirectory + i * kIconEntry;
    IconImage image{std::string(name) + ", image " + std::to_string(i + 1),
                    U32(data, entry + 12),
                    U32(data, entry + 8),
                    false,
                    0,
                    0};
    // Enough of the image for its size: a PNG's IHDR, or a bitmap header's first fields.
    const std::uint64_t headerEnd = image.offset + 24;
    // The first 24 bytes hold a PNG's signature, IHDR length and type, width (16) and height (20),
    // or a bitmap header's width (4) and height (8).
    if (headerEnd > data.size()) Truncated(image.name, headerEnd, data.size());
    // headerEnd fitting the data guarantees offset is within it, so substr cannot throw here.
    image.png = data.substr(image.offset, kPngSignature.size()) == kPngSignature;
    if (image.png) {
      image.width = U32BigEndian(data, image.offset + 16);
      image.height = U32BigEndian(data, image.offset + 20);
    } else {
      image.width = I32(data, image.offset + 4);
      // A bitmap inside an icon stores twice its height, counting the mask; a 32 x 32 icon stores
      // 64.
      image.height = I32(data, image.offset + 8) / 2;  // the colours and the mask together
    }
    if (image.width <= 0) BadField(image.name, "width", image.width);
    if (image.height <= 0) BadField(image.name, "height", image.height);
    CheckSize(image.width, image.height);
    images.push_back(std::move(image));
  }
  return images;
}

void VerifyIcon(std::string_view name, std::string_view data) {
  // Every header and size has already passed the size rule in ReadIconHeaders before any entry's
  // extent is checked.
  for (const IconImage& image : ReadIconHeaders(name, data)) {
    // Both fields are 32-bit values held in 64 bits, so their sum cannot overflow.
    if (image.offset + image.bytes > data.size())
      Truncated(image.name, image.offset + image.bytes, data.size());
    const std::string_view bytes = data.substr(image.offset, image.bytes);
    if (image.png) {
      if (bytes.size() < 24) Truncated(image.name, 24, bytes.size());
      // After the 8-byte signature, the first chunk must be a 13-byte IHDR.
      if (bytes.substr(8, 8) != std::string_view("\0\0\0\x0dIHDR", 8)) NotOfKind(image.name, "png");
      continue;
    }
    // A bitmap inside an icon needs at least the 40-byte info header, whose bit count sits at 14,
    // compression at 16 and colour count at 32.
    if (bytes.size() < 40) Truncated(image.name, 40, bytes.size());
    const std::uint32_t headerSize = U32(bytes, 0);
    const std::uint32_t bits = U16(bytes, 14);
    const std::uint32_t compression = U32(bytes, 16);
    // The header size is checked against this entry's bytes, not the whole file.
    if (headerSize < 40 || headerSize > bytes.size())
      BadField(image.name, "header size", headerSize);
    if (U16(bytes, 12) != 1) BadField(image.name, "plane count", U16(bytes, 12));
    if (!ValidBitCount(bits)) BadField(image.name, "bit count", bits);
    // Only uncompressed bitmaps are accepted inside an icon.
    if (compression != RGB) BadField(image.name, "compression", compression);
    // The colour pixels must be there; the viewer does without the transparency mask.
    const std::uint64_t end = headerSize +
                              std::uint64_t{PaletteEntries(image.name, bits, U32(bytes, 32))} * 4 +
                              Stride(image.width, bits) * image.height;
    if (end > bytes.size()) Truncated(image.name, end, bytes.size());
  }
}

// --- JPEG ------------------------------------------------------------------------------------

struct JpegErrors {
  // manager comes first, so the pointer libjpeg holds in info->err can be cast back to the whole
  // JpegErrors.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  // Filled by format_message just before the jump, so it holds libjpeg's text when RunJpeg returns
  // false.
  char message[JMSG_LENGTH_MAX];
  JpegWarnings warnings;
};

// Never returns to libjpeg: control resumes at the setjmp in RunJpeg with a nonzero value.
void JpegErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings mean damaged data (cut short, stray bytes, bad codes), except the two about
// versions and colour transforms that a sound file may carry.
void JpegMessage(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  const int code = info->err->msg_code;
  // Only negative levels, which libjpeg uses for warnings, can end decoding; trace messages at
  // level 0 and above are always dropped.
  if (level < 0 && errors->warnings == JpegWarnings::AreErrors && code != JWRN_JFIF_MAJOR &&
      code != JWRN_ADOBE_XFORM)
    JpegErrorExit(info);
}

// Replacing output_message keeps libjpeg from printing anything itself.
void JpegQuiet(j_common_ptr) {}

// Owns libjpeg's state. It lives in the caller of the function that calls setjmp, so a
// longjmp out of libjpeg skips no destructor and leaves nothing of it indeterminate.
struct JpegDecompressor {
  explicit JpegDecompressor(JpegWarnings warnings) {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.emit_message = JpegMessage;
    errors.manager.output_message = JpegQuiet;
    errors.warnings = warnings;
  }
  ~JpegDecompressor() { jpeg_destroy_decompress(&info); }  // safe on a zeroed object
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;

  jpeg_decompress_struct info{};
  // The error fields are value-initialized, so message is empty until libjpeg fails.
  JpegErrors errors{};
};

// The header (and, with rows, every row); false when libjpeg failed, with its message in
// jpeg.errors. The size rule's refusal and the rows' own errors are thrown.
bool RunJpeg(JpegDecompressor& jpeg, std::string_view data, IJpegRows* rows, PictureSize& size) {
  // First returns 0; a longjmp from JpegErrorExit returns here with 1, and the function then
  // reports failure.
  if (setjmp(jpeg.errors.jump) != 0) return false;
  // Creation comes after setjmp, so a failure inside it also lands at the jump point.
  jpeg_create_decompress(&jpeg.info);
  jpeg_mem_src(&jpeg.info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  // TRUE makes a stream holding only tables an error rather than a success.
  jpeg_read_header(&jpeg.info, TRUE);
  size = {jpeg.info.image_width, jpeg.info.image_height};
  // Runs before jpeg_start_decompress, so an oversized picture is refused before any output
  // buffers are allocated.
  CheckSize(size.width, size.height);
  if (rows == nullptr) return true;
  // RGB output gives three bytes a pixel, matching the width x 3 rows that IJpegRows expects.
  jpeg.info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&jpeg.info);
  // No scaling is requested, so the output size equals the header's size checked above.
  rows->Start(jpeg.info.output_width, jpeg.info.output_height);
  while (jpeg.info.output_scanline < jpeg.info.output_height) {
    JSAMPROW row = rows->Row(jpeg.info.output_scanline);
    // Each call decodes one row into the caller's buffer and advances output_scanline, which ends
    // the loop.
    jpeg_read_scanlines(&jpeg.info, &row, 1);
  }
  // Reads through to the end of the stream, so damage after the last row can still raise an error
  // or warning.
  jpeg_finish_decompress(&jpeg.info);
  return true;
}

PictureSize Jpeg(std::string_view name, std::string_view data, IJpegRows* rows,
                 JpegWarnings warnings) {
  // Lives in this frame, above RunJpeg, so a longjmp into RunJpeg leaves it intact and its
  // destructor frees libjpeg's state on every path.
  JpegDecompressor jpeg(warnings);
  PictureSize size;
  if (!RunJpeg(jpeg, data, rows, size))
    Raise<EInvalidGraphic>(Msg::PictureCorrupt, {name, jpeg.errors.message});
  return size;
}

// Rows decoded only to be checked: one row's buffer, used again for each.
class ScratchRows : public IJpegRows {
 public:
  void Start(long long width, long long) override {
    // One row of width x 3 bytes; the height is not needed because the buffer is reused.
    row_.resize(static_cast<std::size_t>(width) * 3);
  }
  // Every row is written into the same buffer and thrown away; only libjpeg's errors matter.
  unsigned char* Row(long long) override { return row_.data(); }

 private:
  std::vector<unsigned char> row_;
};

bool IsMetafile(std::string_view format) {
  return format == "wmf" || format == "emf";
}

}  // namespace

// Slashes are normalized first so ExtractFileExt sees the last folder separator. For
// "Art/Logo.JPG" the extension ".JPG" becomes "jpg"; "jpg" and "jpeg" are kept apart.
std::string PictureFormatOf(std::string_view path) {
  std::string extension = LowerCase(ExtractFileExt(NormalizeSlashes(path)));
  if (!extension.empty()) extension.erase(0, 1);
  for (const char* known : {"bmp", "ico", "jpg", "jpeg", "wmf", "emf"})
    if (extension == known) return extension;
  // A name with no extension reaches here with an empty string.
  Raise<EInvalidGraphic>(Msg::PictureUnknownExtension, {extension});
}

PictureSize ReadPictureHeader(std::string_view format, std::string_view name,
                              std::string_view data) {
  // Metafiles are refused before any data is read.
  if (IsMetafile(format)) Raise<EInvalidGraphic>(Msg::PictureMetafileUnsupported, {format});
  if (format == "bmp") {
    const BmpHeader header = ReadBmpHeader(name, data);
    return {header.width, header.height};
  }
  if (format == "ico") {
    // Starts at 0 x 0 and keeps the first image with the greatest pixel area; every image has
    // positive sides, so at least one is chosen.
    PictureSize largest;
    for (const IconImage& image : ReadIconHeaders(name, data))
      if (image.width * image.height > largest.width * largest.height)
        largest = {image.width, image.height};
    return largest;
  }
  // Any other format goes to libjpeg; with no rows only the header is read, and warnings are
  // ignored.
  return Jpeg(name, data, nullptr, JpegWarnings::Ignore);
}

void VerifyPicture(std::string_view format, std::string_view name, std::string_view data) {
  if (IsMetafile(format)) Raise<EInvalidGraphic>(Msg::PictureMetafileUnsupported, {format});
  if (format == "bmp") {
    VerifyBmp(name, data);
  } else if (format == "ico") {
    VerifyIcon(name, data);
  } else {
    ScratchRows rows;
    // Decodes every row with warnings counting as errors, so damaged data throws.
    Jpeg(name, data, &rows, JpegWarnings::AreErrors);
  }
}

void DecodeJpegRows(std::string_view name, std::string_view data, IJpegRows& rows,
                    JpegWarnings warnings) {
  // The caller chooses whether libjpeg's warnings count as errors.
  Jpeg(name, data, &rows, warnings);
}

}  // namespace lumidex
