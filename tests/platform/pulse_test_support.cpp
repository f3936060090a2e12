/*
 * Captures a shell command's output as text through a pipe.
 */
#include "pulse_test_support.h"

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace larkline::test {

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  std::array<char, 256> buffer{};
  // fgets stops at a newline or after 255 characters; appending rejoins longer lines.
  while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe.get()) != nullptr)
    output += buffer.data();
  return output;
}

}  // namespace larkline::test
