// Stories and every move over them.
#include <cstdint>
#include <string>

#include "model/Story.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t moves = data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    lumidex::TStory story(text);
    for (int step = 0; step < 64; ++step) {
      try {
        switch ((moves >> (step % 8)) & 3) {
          case 0: story.Next(story.CurrentPage()); break;
          case 1: story.Prior(story.CurrentPage()); break;
          case 2: story.NextChapter(story.CurrentPage(), 1 + step % 3); break;
          default: story.PriorChapter(story.CurrentPage(), 1 + step % 3); break;
        }
      } catch (const lumidex::EStoryError&) {
      }
      story.IsSearchable();
      story.RightClickDisabled();
      story.IsPasswordProtected();
    }
  } catch (const lumidex::Exception&) {
  }
  return 0;
}
