#pragma once
// The pitch model of the shared test material, loaded once per test program.
#include <memory>
#include <stdexcept>

#include "core/engine/pitch_model.h"
#include "test_data.h"

namespace larkline::testing {

// Throws when the model cannot be read, so that a test fails on its first use rather than on a
// null model.
inline std::shared_ptr<const PitchModel> sharedModel() {
  static const LoadResult loaded = PitchModel::loadFile(modelPath());
  if (!loaded) throw std::runtime_error(loaded.error);
  return loaded.model;
}

}  // namespace larkline::testing
