// The token scanner in both modes and the markup reader over it.
#include <cstdint>
#include <string>

#include "model/Parser.h"
#include "model/XML.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    lumidex::TXMLParser parser;
    parser.ParseText(text);
    if (const lumidex::TXMLNode* root = parser.Root()) {
      root->Attributes.GetValue("Page", "").ToString();
      root->Children.FindNode("item");
    }
  } catch (const lumidex::Exception&) {
  }
  try {
    lumidex::TReadOnlyStream stream(text);
    lumidex::TSorrelParser scanner(stream, lumidex::ScanMode::Tokens, lumidex::SymbolCase::Locale);
    for (int i = 0; i < 100000 && scanner.Token() != lumidex::toEOF; ++i) {
      if (scanner.Token() == lumidex::toInteger) scanner.TokenInt();
      if (scanner.Token() == lumidex::toFloat) scanner.TokenFloat();
      scanner.TokenString();
      scanner.SetCharMode(i % 7 == 3);
      scanner.NextToken();
    }
  } catch (const lumidex::Exception&) {
  }
  return 0;
}
