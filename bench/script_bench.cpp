// The script engine: a loop of one million turns with integer and floating arithmetic, a
// comparison and a call of a small Function; AddCode of a 10,000-line script. The peer is the
// same loop in python3 (when installed), timed in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/Engine.h"

namespace {

constexpr const char* kLoop =
    "Function Half(x)\n"
    "  Half = x / 2\n"
    "End Function\n"
    "Dim i, n, f\n"
    "n = 0 : f = 0.0\n"
    "For i = 1 To 1000000\n"
    "  n = n + i Mod 7\n"
    "  f = f + Half(i) * 1.5\n"
    "  If n > 100000 Then n = n - 100000\n"
    "Next\n";

constexpr const char* kPythonLoop =
    "def half(x):\n"
    "    return x / 2\n"
    "n = 0\n"
    "f = 0.0\n"
    "for i in range(1, 1000001):\n"
    "    n = n + i % 7\n"
    "    f = f + half(i) * 1.5\n"
    "    if n > 100000:\n"
    "        n = n - 100000\n";

// 10,000 lines: 1,000 procedures of ten lines each.
std::string LongScript() {
  std::string code;
  for (int i = 0; i < 1000; ++i) {
    std::string n = std::to_string(i);
    code += "Function Proc" + n + "(a, b)\n";
    code += "  Dim x, y\n";
    code += "  x = a * " + n + " + b\n";
    code += "  y = \"text \" & x & \" more\"\n";
    code += "  If x > 10 Then\n";
    code += "    y = UCase(y)\n";
    code += "  Else\n";
    code += "    y = LCase(y) ' comment\n";
    code += "  End If\n";
    code += "  Proc" + n + " = Len(y)\n";
    code += "End Function\n";
  }
  return code;
}

template <class Body>
double Seconds(Body&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  using lumidex::script::Engine;
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    Engine engine;
    best = std::min(best, Seconds([&] { engine.AddCode(kLoop); }));
  }
  std::printf("loop of 1,000,000 turns: %.3f s (goal < 1 s)\n", best);

  std::string script = LongScript();
  double addCode = 1e9;
  for (int run = 0; run < 5; ++run) {
    Engine engine;
    addCode = std::min(addCode, Seconds([&] { engine.AddCode(script); }));
  }
  std::printf("AddCode of a 10,000-line script: %.1f ms (goal < 100 ms)\n", addCode * 1000);

  std::string python = std::string("python3 -c '") + kPythonLoop + "' 2>/dev/null";
  double peer = Seconds([&] { (void)std::system(python.c_str()); });
  double empty = Seconds([&] { (void)std::system("python3 -c pass 2>/dev/null"); });
  if (peer > empty) {
    std::printf("same loop in python3: %.3f s; engine / python3 = %.2f\n", peer - empty,
                best / (peer - empty));
  }
  return 0;
}
