#pragma once
// The fixed quantities of the pitch timeline (frame spacing: kFramePeriod): history length, the limits of
// the displayed window and the reference presses.
#include <cstddef>

#include "core/signal/signal_contract.h"

namespace larkline::timeline {

// Time span of the graph.
inline constexpr double minHistorySeconds = 1.0;
inline constexpr double maxHistorySeconds = 30.0;

// One and a half times what the widest graph shows: ceil(30 * 1.5 / 0.016) = ceil(2812.5).
inline constexpr std::size_t maxFrames = 2813;
static_assert(maxFrames - 1 < maxHistorySeconds * 1.5 / kFramePeriod &&
              maxHistorySeconds * 1.5 / kFramePeriod <= maxFrames);

// How far the display clock may run past the newest frame: just over one 128 ms chunk,
// so a late batch stops the clock instead of letting it run off.
inline constexpr double maxExtrapolation = 0.16;

// Pitch range of the graph, in MIDI numbers. The detector's limits, 46.875 Hz and
// 2093.75 Hz, lie at MIDI 30.23 and 96.01.
inline constexpr double rangeMinMidi = 30.0;
inline constexpr double rangeMaxMidi = 96.0;
inline constexpr double minPitchSpan = 4.0;  // semitones; what setRange enforces
inline constexpr double minZoomSpan = 2.0;   // what zoomPitch aims at before setRange widens it

// The shortest press: one that ends the moment it begins still shows as a short line.
inline constexpr double minPressDuration = 0.05;  // s

}  // namespace larkline::timeline
