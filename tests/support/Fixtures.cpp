#include "support/Fixtures.h"

// libjpeg's header needs these first.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <vector>

namespace lumidex::testing {

std::string WriteJpeg(int width, int height, unsigned char red, unsigned char green,
                      unsigned char blue) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (std::size_t x = 0; x < row.size(); x += 3) {
    row[x] = red;
    row[x + 1] = green;
    row[x + 2] = blue;
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

void Patch(std::string& bytes, std::size_t offset, unsigned long long value, int width) {
  if (bytes.size() < offset + width) bytes.resize(offset + width, '\0');
  for (int i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

namespace {

void PutName(std::string& section, std::size_t offset, const std::u16string& name) {
  Patch(section, offset, name.size(), 2);
  for (std::size_t i = 0; i < name.size(); ++i)
    Patch(section, offset + 2 + 2 * i, name[i], 2);
}

// A directory with one entry: nameField, then offsetToData.
void PutDirectory(std::string& section, std::size_t offset, bool named, unsigned nameField,
                  unsigned offsetToData) {
  Patch(section, offset + 12, named ? 1 : 0, 2);
  Patch(section, offset + 14, named ? 0 : 1, 2);
  Patch(section, offset + 16, nameField, 4);
  Patch(section, offset + 20, offsetToData, 4);
}

}  // namespace

std::string BuildPE(const std::string& namedData, const std::string& numericData) {
  constexpr unsigned kRva = 0x1000;
  constexpr unsigned kHigh = 0x80000000u;
  std::string section;
  // Root: a named type entry and a numeric one.
  Patch(section, 12, 1, 2);
  Patch(section, 14, 1, 2);
  Patch(section, 16, kHigh | 208, 4);  // "RCDATA"
  Patch(section, 20, kHigh | 32, 4);
  Patch(section, 24, 10, 4);  // type 10
  Patch(section, 28, kHigh | 56, 4);
  PutDirectory(section, 32, true, kHigh | 222, kHigh | 80);   // named type -> "SYSTEM_MFS"
  PutDirectory(section, 56, true, kHigh | 222, kHigh | 104);  // type 10 -> "SYSTEM_MFS"
  PutDirectory(section, 80, false, 0x409, 176);               // language -> data entry
  PutDirectory(section, 104, false, 0x409, 192);
  PutName(section, 208, u"RCDATA");
  PutName(section, 222, u"SYSTEM_MFS");
  const std::size_t namedAt = 244;
  const std::size_t numericAt = namedAt + namedData.size();
  Patch(section, 176, kRva + namedAt, 4);
  Patch(section, 180, namedData.size(), 4);
  Patch(section, 192, kRva + numericAt, 4);
  Patch(section, 196, numericData.size(), 4);
  section.resize(namedAt);
  section += namedData;
  section += numericData;

  std::string file(0x200, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  Patch(file, 0x3C, 0x40, 4);
  file.replace(0x40, 4, std::string("PE\0\0", 4));
  Patch(file, 0x44, 0x14C, 2);  // machine
  Patch(file, 0x46, 1, 2);      // one section
  Patch(file, 0x54, 0xE0, 2);   // optional header size
  Patch(file, 0x58, 0x10B, 2);  // PE32
  Patch(file, 0x58 + 92, 16, 4);
  Patch(file, 0x58 + 96 + 16, kRva, 4);
  Patch(file, 0x58 + 96 + 20, section.size(), 4);
  const std::size_t table = 0x58 + 0xE0;
  file.replace(table, 5, ".rsrc");
  Patch(file, table + 8, section.size(), 4);
  Patch(file, table + 12, kRva, 4);
  Patch(file, table + 16, section.size(), 4);
  Patch(file, table + 20, 0x200, 4);
  return file + section;
}

}  // namespace lumidex::testing
