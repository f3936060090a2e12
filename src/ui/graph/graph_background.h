#pragma once
// Everything the still parts of a graph picture (grid, key bands, keyboard strip, labels) are
// drawn from, and nothing else: two pictures with equal values draw them identically, so a
// painter may keep those parts and compare the next picture's value with ==. Whatever the
// still layers come to depend on is added here, or they could not read it.
//
// A value; any thread.
#include "core/graph/graph_geometry.h"
#include "core/values/language.h"
#include "core/values/naming_system.h"

namespace larkline {

struct GraphBackground {
  double width = 0;  // CSS pixels
  double height = 0;
  double lower = 0;  // the view window: MIDI numbers at the bottom and top edges
  double upper = 0;
  double seconds = 0;  // the time span shown
  NamingSystem naming = NamingSystem::English;
  Language language = Language::English;
  // The colours are compile-time constants (graph_theme.h); a theme chosen at run time would
  // belong here.

  // The still layers' geometry. Vertical second lines sit whole seconds back from the right
  // edge, whatever the newest frame's time, so the anchor is 0 and no rounding depends on it.
  GraphGeometry geometry() const {
    return {.width = width,
            .height = height,
            .lower = lower,
            .upper = upper,
            .seconds = seconds,
            .anchorTime = 0};
  }

  friend bool operator==(const GraphBackground&, const GraphBackground&) = default;
};

// The still layers, in the order a picture draws them: the grid goes under the voice, the
// strip and its labels over it.
enum class StillLayer { Grid, Strip };

}  // namespace larkline
