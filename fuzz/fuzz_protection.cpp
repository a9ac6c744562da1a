// The cipher and the protection step with scripted answers.
#include <cstdint>
#include <string>

#include "store/Protection.h"

namespace {

struct Answers : lumidex::IProtectionPrompts, lumidex::IPageLock {
  std::string AskPassword() override { return "secret"; }
  bool ShowUserPasswordDialog(std::string& user, std::string& password) override {
    user = "ann";
    password = "pw";
    return true;
  }
  void LockPages(std::int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (auto form : {lumidex::CipherForm::Raw, lumidex::CipherForm::Text}) {
    try {
      lumidex::DecryptString(input, "key", form);
    } catch (const lumidex::Exception&) {
    }
  }
  // A description, then the files bytes after the first NUL.
  const std::size_t split = input.find('\0');
  Answers answers;
  try {
    lumidex::ApplyProtection(split == std::string_view::npos ? "" : input.substr(split + 1),
                             input.substr(0, split), answers, answers);
  } catch (const lumidex::Exception&) {
  }
  return 0;
}
