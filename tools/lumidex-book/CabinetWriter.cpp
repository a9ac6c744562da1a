#include "CabinetWriter.h"

#include <libgcab.h>

#include <memory>

#include "model/Errors.h"

namespace lumidex::book {

namespace {

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

void Check(gboolean ok, GError* error) {
  if (ok) return;
  std::string message = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  throw Exception("Cannot write the cabinet: " + message);
}

}  // namespace

std::string BuildCabinet(const std::vector<CabinetEntry>& entries, CabinetCompression compression) {
  GObjectPtr<GCabCabinet> cabinet(gcab_cabinet_new());
  GCabFolder* folder = gcab_folder_new(
      compression == CabinetCompression::MSZIP ? GCAB_COMPRESSION_MSZIP : GCAB_COMPRESSION_NONE);
  GError* error = nullptr;
  Check(gcab_cabinet_add_folder(cabinet.get(), folder, &error), error);
  g_object_unref(folder);  // the cabinet holds it now
  for (const CabinetEntry& entry : entries) {
    GBytes* bytes = g_bytes_new(entry.data.data(), entry.data.size());
    GCabFile* file = gcab_file_new_with_bytes(entry.name.c_str(), bytes);
    g_bytes_unref(bytes);
    const std::uint32_t date = entry.dosDateTime >> 16;
    const std::uint32_t time = entry.dosDateTime & 0xFFFF;
    GDateTime* moment = g_date_time_new_utc(
        static_cast<gint>((date >> 9) + 1980), static_cast<gint>((date >> 5) & 0xF),
        static_cast<gint>(date & 0x1F), static_cast<gint>(time >> 11),
        static_cast<gint>((time >> 5) & 0x3F), static_cast<gdouble>((time & 0x1F) * 2));
    if (moment != nullptr) {
      gcab_file_set_date_time(file, moment);
      g_date_time_unref(moment);
    }
    gcab_file_set_attributes(file, entry.attributes);
    Check(gcab_folder_add_file(folder, file, FALSE, nullptr, &error), error);
    g_object_unref(file);
  }
  GObjectPtr<GOutputStream> output(g_memory_output_stream_new_resizable());
  Check(gcab_cabinet_write_simple(cabinet.get(), output.get(), nullptr, nullptr, nullptr, &error),
        error);
  Check(g_output_stream_close(output.get(), nullptr, &error), error);
  auto* memory = G_MEMORY_OUTPUT_STREAM(output.get());
  const auto* data = static_cast<const char*>(g_memory_output_stream_get_data(memory));
  return std::string(data, g_memory_output_stream_get_data_size(memory));
}

}  // namespace lumidex::book
