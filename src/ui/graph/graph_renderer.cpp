/*
 * Paints one picture from back to front: the grid, the guide, then presses, notes and voice
 * clipped to the plot, the strip, and last the hover readout and badge, which may lie over the
 * strip. StillPicture sees just the GraphBackground that backgroundOf extracts, and Picture asks
 * the painter to restore each still layer before having it drawn. Stroke, font, opacity and clip
 * are state held by the painter, so a step sets the stroke and font it needs first, and puts
 * opacity and clip back when it is done.
 */
#include "ui/graph/graph_renderer.h"

#include <algorithm>
#include <cmath>

#include "core/graph/graph_rules.h"
#include "core/notation/note_naming.h"
#include "core/notation/pitch_math.h"
#include "ui/graph/graph_theme.h"
#include "ui/graph/guide_bars.h"
#include "ui/graph/note_bars.h"

namespace larkline {

namespace {

namespace theme = graph_theme;

constexpr double kVoiceWidth = 2.5;
constexpr double kPressWidth = 1.5;
constexpr double kPressOpacity = 0.7;
constexpr double kMatchWidth = 4;
constexpr double kMarkerRadius = 5;
constexpr double kMarkerRingRadius = 9;
constexpr double kHoverDotRadius = 4;
constexpr double kBoxHeight = 18;
constexpr double kBoxPadding = 6;    // text inset inside the hover box
constexpr double kBoxGap = 8;        // between the hover dot and its box
constexpr double kBadgePadding = 4;  // on either side of the badge text
constexpr double kLabelX = 3;
constexpr double kStripBorderWidth = 1;  // the line right of the strip
const GraphFont kLabelFont{.bold = false, .pixelSize = 10};
const GraphFont kStrongFont{.bold = true, .pixelSize = 11};
const GraphFont kBadgeFont{.bold = true, .pixelSize = 12};

// The layers drawn from a GraphBackground alone, so that nothing else can reach them.
class StillPicture {
 public:
  // The key range is rounded outward so that keys cut by the top or bottom edge are still drawn: a
  // window from 47.4 to 72.3 gives keys 47 to 73. The key is held by reference and must outlive
  // this object; w_, h_ and the range are computed from g_, which therefore has to be declared
  // before them.
  StillPicture(GraphPainter& painter, const GraphBackground& key)
      : p_(painter),
        key_(key),
        g_(key.geometry()),
        w_(g_.width),
        h_(g_.height),
        lowKey_(static_cast<int>(std::floor(g_.lower))),
        highKey_(static_cast<int>(std::ceil(g_.upper))) {}

  // The fill comes first and covers the whole surface, under the strip too, which gives the layer
  // the opaque coverage restoreStillLayer asks for.
  void drawGrid() {
    p_.fillRect({0, 0, w_, h_}, theme::kBg);
    drawKeyBands();
    drawSemitoneLines();
    drawSecondLines();
  }

  void drawStrip() {
    drawKeys();
    drawLabels();
  }

 private:
  void drawKeyBands() {
    for (int m = lowKey_; m <= highKey_; ++m) {
      if (isBlackKey(m)) p_.fillRect(keyBand(m, 0, w_), theme::kBlackKey);
    }
  }

  // A key's band reaches half a semitone either side of its pitch. Higher pitches have smaller y,
  // so m + 0.5 is the top; with 240 pixels for 24 semitones a band is 10 pixels high.
  QRectF keyBand(int m, double x0, double x1) const {
    const double top = g_.pitchToY(m + 0.5);
    return {x0, top, x1 - x0, g_.pitchToY(m - 0.5) - top};
  }

  void drawSemitoneLines() {
    for (int m = lowKey_; m <= highKey_; ++m) {
      p_.setStroke({.color = pitchClassOf(m) == 0 ? theme::kGridStrong : theme::kGrid, .width = 1});
      const double y = crispLine(g_.pitchToY(m));
      p_.strokeLine({kKeyboardWidth, y}, {w_, y});
    }
  }

  // Steps back from the right edge one second at a time. With 7.5 seconds shown, k runs from 0 to
  // 8, and the line for 8 falls left of the plot and is skipped.
  void drawSecondLines() {
    p_.setStroke({.color = theme::kGrid, .width = 1});
    const int count = static_cast<int>(std::ceil(g_.seconds));
    for (int k = 0; k <= count; ++k) {
      const double x = crispLine(g_.timeToX(-k));
      if (x < kKeyboardWidth) continue;
      p_.strokeLine({x, 0}, {x, h_});
    }
  }

  void drawKeys() {
    p_.fillRect({0, 0, kKeyboardWidth, h_}, theme::kStripWhite);
    for (int m = lowKey_; m <= highKey_; ++m) {
      if (isBlackKey(m)) p_.fillRect(keyBand(m, 0, kBlackKeyWidth), theme::kStripBlack);
    }
    p_.setStroke({.color = theme::kKeySeparator, .width = 0.5});
    // Separators lie between keys, at m - 0.5, so one extra step is needed for the upper edge of
    // the highest key.
    for (int m = lowKey_; m <= highKey_ + 1; ++m) {
      const double y = crispLine(g_.pitchToY(m - 0.5));
      p_.strokeLine({0, y}, {kKeyboardWidth, y});
    }
    // The line is centred half its width right of the keyboard, so it fills exactly the extra
    // column that draw() includes in the strip's area.
    p_.setStroke({.color = theme::kStripBorder, .width = kStripBorderWidth});
    p_.strokeLine({kKeyboardWidth + kStripBorderWidth / 2, 0}, {kKeyboardWidth + kStripBorderWidth / 2, h_});
  }

  void drawLabels() {
    const double span = g_.span();
    // Rounded inward, unlike the key range: a label is centred on its pitch, so only notes whose
    // centre is in view qualify. A window from 47.4 to 72.3 considers 48 to 72.
    for (int m = static_cast<int>(std::ceil(g_.lower)); m <= static_cast<int>(std::floor(g_.upper)); ++m) {
      if (!labelsNote(m, span)) continue;
      const bool isC = pitchClassOf(m) == 0;
      const QColor color = isBlackKey(m) ? theme::kStripWhite : isC ? theme::kDarkText : theme::kLabelText;
      p_.setFont(isC ? kStrongFont : kLabelFont);
      p_.fillText({kLabelX, g_.pitchToY(m)}, midiName(m, key_.naming, key_.language), color);
    }
  }

  GraphPainter& p_;
  const GraphBackground& key_;
  const GraphGeometry g_;
  const double w_;
  const double h_;
  const int lowKey_;
  const int highKey_;
};

// Leaves out anchorTime, which moves with the frames; with it in the key, the still layers could
// not be reused while time advances.
GraphBackground backgroundOf(const GraphScene& scene) {
  const GraphGeometry& g = scene.geometry;
  return {.width = g.width,
          .height = g.height,
          .lower = g.lower,
          .upper = g.upper,
          .seconds = g.seconds,
          .naming = scene.naming,
          .language = scene.language};
}

// The parts that change from picture to picture, and the order of all layers. It keeps references
// to the painter, the scene and its geometry, so it must not outlive the drawGraph call.
class Picture {
 public:
  Picture(GraphPainter& painter, const GraphScene& scene)
      : p_(painter), s_(scene), g_(scene.geometry), w_(g_.width), h_(g_.height) {}

  void draw() {
    const GraphBackground key = backgroundOf(s_);
    if (!p_.restoreStillLayer(StillLayer::Grid, key, {0, 0, w_, h_})) {
      StillPicture(p_, key).drawGrid();
      // Reached only after a real drawing, so the painter keeps pixels that belong to this key.
      p_.endStillLayer(StillLayer::Grid);
    }
    // Independent of the frames, so a guide shows before there is any voice.
    if (!s_.guide.empty()) {
      p_.setClip({kKeyboardWidth, 0, w_ - kKeyboardWidth, h_});
      if (s_.guideLoop) drawGuideLoop(p_, g_, *s_.guideLoop);
      drawGuideBars(p_, g_, s_.guide, s_.guideNow);
      p_.clearClip();
    }
    // The order matters here: the voice goes over the presses and note bars, and the match
    // highlight over the voice, with the marker on top.
    if (!s_.frames.empty()) {
      p_.setClip({kKeyboardWidth, 0, w_ - kKeyboardWidth, h_});
      if (!s_.presses.empty()) drawPresses();
      if (!s_.notes.empty()) drawNoteBars(p_, g_, s_.notes);
      drawVoice();
      if (!s_.presses.empty()) drawMatches();
      drawCurrentMarker();
      p_.clearClip();
    }
    // Drawn after the plot's contents and restored separately from the grid, since the moving
    // parts lie between the two layers.
    if (!p_.restoreStillLayer(StillLayer::Strip, key, {0, 0, kKeyboardWidth + kStripBorderWidth, h_})) {
      StillPicture(p_, key).drawStrip();
      p_.endStillLayer(StillLayer::Strip);
    }
    if (s_.hoverX && *s_.hoverX >= kKeyboardWidth && *s_.hoverX <= w_ && !s_.frames.empty())
      drawHover(*s_.hoverX);
    if (!s_.frames.empty()) drawBadge();
  }

 private:
  void drawPresses() {
    p_.setStroke({.color = theme::kPianoRef, .width = kPressWidth, .cap = LineCap::Round});
    p_.setOpacity(kPressOpacity);
    for (const ReferencePress& press : s_.presses) {
      // The half semitone keeps a press whose key is partly in view: with a lower edge of 47.3, a
      // press on 47 is drawn and one on 46 is not.
      if (press.midi < g_.lower - 0.5 || press.midi > g_.upper + 0.5) continue;
      // A press is cut at the anchor: one starting at 9 s and lasting 3 s ends at 10 when the
      // anchor is 10.
      const double end = std::min(press.startTime + press.duration, g_.anchorTime);
      const double x1 = g_.timeToX(press.startTime);
      const double x2 = g_.timeToX(end);
      if (x2 < kKeyboardWidth || x1 > w_) continue;
      const double y = g_.pitchToY(press.midi);
      p_.strokeLine({std::max(kKeyboardWidth, x1), y}, {std::min(w_, x2), y});
    }
    // Opacity applies to everything drawn later, so without this the notes and voice would be
    // faded too.
    p_.setOpacity(1);
  }

  // Walks the frames with the pen up; point gives the frame's point or none to lift the pen.
  template <class PointOf>
  GraphPath tracePath(PointOf pointOf) const {
    // Each lifted pen ends a run, so silence or a pitch outside the range leaves a gap instead of
    // a line across it. Two usable frames, an unvoiced one and another usable one give runs of two
    // points and one point.
    GraphPath path;
    bool penDown = false;
    const double left = g_.leftTime();
    for (const PitchFrame& frame : s_.frames) {
      if (frame.timestamp < left) continue;
      if (!frame.voiced) {
        penDown = false;
        continue;
      }
      const double m = hzToMidi(frame.hz);
      if (!g_.containsPitch(m)) {
        penDown = false;
        continue;
      }
      const std::optional<double> y = pointOf(frame, m);
      if (!y) {
        penDown = false;
        continue;
      }
      // The height comes from pointOf and not from the frame's own pitch, which lets drawMatches
      // trace the same frames along the presses.
      const QPointF point(g_.timeToX(frame.timestamp), *y);
      if (penDown) {
        path.lineTo(point);
      } else {
        path.moveTo(point);
        penDown = true;
      }
    }
    return path;
  }

  void drawVoice() {
    p_.setStroke(
        {.color = theme::kVoiced, .width = kVoiceWidth, .cap = LineCap::Round, .join = LineJoin::Round});
    p_.strokePath(
        tracePath([&](const PitchFrame&, double m) -> std::optional<double> { return g_.pitchToY(m); }));
  }

  // Traces the voice's frames again, but at the matched press's pitch: a voice at 60.2 matched to
  // a press on 60 is highlighted at 60, on the press's line. Frames without a match break the
  // highlight.
  void drawMatches() {
    p_.setStroke({.color = theme::kMatchOverlap,
                  .width = kMatchWidth,
                  .cap = LineCap::Round,
                  .join = LineJoin::Round});
    p_.strokePath(tracePath([&](const PitchFrame& frame, double m) -> std::optional<double> {
      const auto match = matchPress(s_.presses, frame.timestamp, m);
      if (!match) return std::nullopt;
      return g_.pitchToY(s_.presses[*match].midi);
    }));
  }

  // The newest voiced frame's MIDI number when it lies within the range.
  std::optional<std::pair<PitchFrame, double>> currentPitch() const {
    const auto frame = newestVoicedFrame(s_.frames);
    if (!frame) return std::nullopt;
    const double m = hzToMidi(frame->hz);
    if (!g_.containsPitch(m)) return std::nullopt;
    return std::pair{*frame, m};
  }

  void drawCurrentMarker() {
    const auto current = currentPitch();
    if (!current) return;
    // Holds the marker back from the right edge, where the clip would cut off half of its ring.
    const double x = std::min(g_.timeToX(current->first.timestamp), w_ - kCurrentMarkerInset);
    const double y = g_.pitchToY(current->second);
    p_.setStroke({.color = theme::yellow(0.5), .width = 1, .dashes = {4, 3}});
    p_.strokeLine({kKeyboardWidth, y}, {x, y});
    p_.setStroke({.color = theme::yellow(0.5), .width = 1});
    p_.fillCircle({x, y}, kMarkerRadius, theme::kCurrent);
    p_.setStroke({.color = theme::yellow(0.4), .width = 2});
    p_.strokeCircle({x, y}, kMarkerRingRadius);
  }

  void drawHover(double hoverX) {
    const double th = g_.timeAtX(hoverX);
    // The tolerance is a share of the time shown, so it stays the same distance on screen whatever
    // the time span.
    const auto found = findHoverFrame(s_.frames, th, g_.seconds * kHoverToleranceShare);
    p_.setStroke({.color = theme::cyan(0.5), .width = 1, .dashes = {3, 3}});
    p_.strokeLine({hoverX, 0}, {hoverX, h_});
    // Over a note's bar the readout gives the note's measures, at the bar.
    if (const auto note = noteAt(s_.notes, th); note && g_.containsPitch(noteBarPitch(s_.notes[*note]))) {
      // A note takes precedence over a frame. Its dot follows the pointer along the bar, while a
      // frame's dot below sits at the frame's own time and may be beside the vertical line.
      const NoteReportRow& row = s_.notes[*note];
      drawReadout(hoverX, g_.pitchToY(noteBarPitch(row)), noteHoverText(row, s_.naming, s_.language));
      return;
    }
    if (!found) return;
    const PitchFrame& frame = s_.frames[*found];
    const double m = hzToMidi(frame.hz);
    if (!g_.containsPitch(m)) return;
    drawReadout(g_.timeToX(frame.timestamp), g_.pitchToY(m), hoverText(frame.hz, m, s_.naming, s_.language));
  }

  // The dot at (x, y), a dashed line to it from the strip, and the text in a box beside it.
  void drawReadout(double x, double y, const std::string& text) {
    p_.setStroke({.color = theme::cyan(0.6), .width = 1, .dashes = {3, 3}});
    p_.strokeLine({kKeyboardWidth, y}, {x, y});
    p_.setStroke({.color = theme::cyan(0.6), .width = 1});
    p_.fillCircle({x, y}, kHoverDotRadius, theme::cyan(1));

    // The font must be set before the text is measured, or the box would be sized for another
    // font.
    p_.setFont(kStrongFont);
    const double boxWidth = p_.textWidth(text) + 2 * kBoxPadding;
    double left = x + kBoxGap;
    // Moves the box to the other side of the dot when it would run off the right: on an 800 pixel
    // surface, a dot at 760 and a 100 pixel box give 768 + 100 > 800, so left becomes 652.
    if (left + boxWidth > w_) left = x - boxWidth - kBoxGap;
    // A note's readout can be wider than either side of the dot: it stays on the surface.
    left = std::clamp(left, 0.0, std::max(0.0, w_ - boxWidth));
    // Near the top or bottom the box stops at the edge and is no longer centred on the dot: y = 5
    // gives -4, raised to 0. The inner max keeps the upper bound from falling below 0 on a very
    // low surface, which std::clamp does not allow.
    const double top = std::clamp(y - kBoxHeight / 2, 0.0, std::max(0.0, h_ - kBoxHeight));
    p_.fillRect({left, top, boxWidth, kBoxHeight}, theme::cyan(0.95));
    p_.fillText({left + kBoxPadding, top + kBoxHeight / 2}, text, theme::kDarkText);
  }

  void drawBadge() {
    const auto current = currentPitch();
    if (!current) return;
    const double y = g_.pitchToY(current->second);
    // The name is that of the nearest semitone, while the badge sits at the exact pitch: 60.4 is
    // named as note 60 but drawn at 60.4.
    const std::string label = midiName(roundHalfUp(current->second), s_.naming, s_.language);
    p_.setFont(kBadgeFont);
    p_.fillRect({0, y - kBoxHeight / 2, p_.textWidth(label) + 2 * kBadgePadding, kBoxHeight},
                theme::yellow(0.95));
    p_.fillText({kBadgePadding, y}, label, theme::kDarkText);
  }

  GraphPainter& p_;
  const GraphScene& s_;
  const GraphGeometry& g_;
  const double w_;
  const double h_;
};

}  // namespace

// Later steps divide by the span and the seconds shown, so both must be positive. A NaN fails
// these comparisons as well and counts as no picture.
bool graphHasPicture(const GraphScene& scene) {
  return scene.geometry.width > 0 && scene.geometry.height > 0 && scene.geometry.span() > 0 &&
         scene.geometry.seconds > 0;
}

void drawGraph(GraphPainter& painter, const GraphScene& scene) {
  // A surface without area (or a degenerate range) has nothing to show.
  if (!graphHasPicture(scene)) return;
  Picture(painter, scene).draw();
}

}  // namespace larkline
