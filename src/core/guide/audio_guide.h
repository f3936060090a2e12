#pragma once
// A recording used as a guide: its notes as the accurate segmenter finds them, and the audio
// itself (mono, at the file's own rate, so it sounds as recorded) for playing it back. A plain
// value.
#include <string>
#include <vector>

#include "core/guide/guide_note.h"

namespace larkline {

struct AudioGuide {
  std::vector<GuideNote> notes;  // in onset order
  std::vector<float> samples;    // mono, sampleRate Hz
  double sampleRate = 0;
  std::string error;  // empty when the file could be used
};

}  // namespace larkline
