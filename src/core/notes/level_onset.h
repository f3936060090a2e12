#pragma once
// Where a note's sound begins, from the level of the samples: the detector voices a note a
// frame or three after the sound starts, and a scoop's start is where the sound starts.
//
// Pure function; any thread may call it.
//
//   if (auto t = levelOnset(samples, 0.0, 16000.0, firstVoicedTime - 0.08, firstVoicedTime)) ...
//
// The level is read in 4 ms blocks from `from`. The note's level is that of the 32 ms from
// `to` (a frame may be voiced a little before the sound starts, so the search goes on through
// those 32 ms); the onset is the start of the first block within `riseDb` of it, after at least
// one block below that. Nothing when the search starts inside the note already (no quiet
// before it, as in a legato step) or the span lies outside the signal.
#include <optional>
#include <span>

namespace larkline {

std::optional<double> levelOnset(std::span<const float> signal, double signalStartTime, double sampleRate,
                                 double from, double to, double riseDb = 15.0);

}  // namespace larkline
