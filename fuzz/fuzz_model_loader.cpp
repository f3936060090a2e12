// libFuzzer entry for the model loader: any bytes must give a model or an error text, never a
// crash, a leak or undefined behaviour. Seed it with the real model and cuts of it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/engine/pitch_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  const larkline::LoadResult loaded = larkline::PitchModel::load(bytes);
  // A result is either a model or an error, never both or neither.
  if (static_cast<bool>(loaded) == !loaded.error.empty()) __builtin_trap();
  return 0;
}
