#pragma once
// The pitch model built into the executable, when the build found one.
#include <cstddef>
#include <span>

namespace larkline {

// Empty when the program was built without a model.
std::span<const std::byte> embeddedModelBytes();

}  // namespace larkline
