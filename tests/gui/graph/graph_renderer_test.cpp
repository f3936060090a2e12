// The renderer's picture, checked on a recording: what is drawn, in which order, where and how.
#include "ui/graph/graph_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/notation/pitch_math.h"
#include "recording_graph_painter.h"
#include "ui/graph/graph_theme.h"
#include "ui/graph/guide_bars.h"
#include "ui/graph/note_bars.h"

namespace larkline {
namespace {

namespace theme = graph_theme;
using Kind = DrawOp::Kind;

// 840 x 480: the plot is 800 px wide; the default range gives 10 px per semitone.
GraphGeometry geometry(double lower = 36, double upper = 84, double seconds = 30) {
  // anchorTime, the time at the right edge, is left out: draw() sets it from the newest frame, and
  // a test that converts times itself must use the same anchor.
  return {.width = 840, .height = 480, .lower = lower, .upper = upper, .seconds = seconds};
}

// The pitch goes in as Hz and the renderer converts it back to a note number, so positions that
// come from a frame are mostly checked with EXPECT_NEAR.
PitchFrame voiced(double midi, double t) {
  return {.hz = midiToHz(midi), .confidence = 0.9, .voiced = true, .timestamp = t};
}
PitchFrame unvoiced(double t) { return {.timestamp = t}; }

// One recorded picture. The ops stay in the order they were drawn, so an index into them is also a
// place in the stacking order.
struct Drawn {
  std::vector<DrawOp> ops;

  // Copies the matches in drawing order, which is why tests may index the result: [0] is the op
  // drawn first.
  std::vector<DrawOp> where(auto pred) const {
    std::vector<DrawOp> out;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(out), pred);
    return out;
  }
  // Colour equality includes alpha, so lines in yellow(0.4) and yellow(0.5) are told apart.
  std::vector<DrawOp> linesIn(const QColor& color) const {
    return where([&](const DrawOp& op) { return op.kind == Kind::Line && op.stroke.color == color; });
  }
  std::vector<DrawOp> paths() const {
    return where([](const DrawOp& op) { return op.kind == Kind::Path; });
  }
  std::vector<DrawOp> texts() const {
    return where([](const DrawOp& op) { return op.kind == Kind::Text; });
  }
  std::vector<std::string> textStrings() const {
    std::vector<std::string> out;
    for (const DrawOp& op : texts()) out.push_back(op.text);
    return out;
  }
  std::size_t count(Kind kind) const {
    return static_cast<std::size_t>(
        std::count_if(ops.begin(), ops.end(), [&](const DrawOp& op) { return op.kind == kind; }));
  }
  // Index of the first op that satisfies pred, or ops.size().
  std::size_t firstIndex(auto pred) const {
    return static_cast<std::size_t>(std::find_if(ops.begin(), ops.end(), pred) - ops.begin());
  }
};

// Takes the scene by value because it moves the right edge to the newest frame, voiced or not,
// overwriting an anchorTime the caller set. Without frames the caller's anchor stays. A test whose
// axis must run ahead of the voice therefore calls drawGraph itself.
Drawn draw(GraphScene scene) {
  if (!scene.frames.empty()) scene.geometry.anchorTime = scene.frames.back().timestamp;
  RecordingGraphPainter painter;
  drawGraph(painter, scene);
  return {painter.ops()};
}

TEST(GraphRenderer, EmptyGraphDrawsOnlyTheGridStripAndLabels) {
  GraphGeometry g = geometry();
  // There are no frames for draw() to take the anchor from.
  g.anchorTime = 0;
  const Drawn d = draw({.geometry = g});
  ASSERT_FALSE(d.ops.empty());
  EXPECT_EQ(d.ops[0].kind, Kind::FillRect);
  // The first fill covers the strip's 40 px as well as the plot.
  EXPECT_EQ(d.ops[0].rect, QRectF(0, 0, 840, 480));
  EXPECT_EQ(d.ops[0].color, theme::kBg);
  EXPECT_EQ(d.count(Kind::Path), 0u);
  EXPECT_EQ(d.count(Kind::FillCircle), 0u);
  EXPECT_EQ(d.count(Kind::StrokeCircle), 0u);
  for (const DrawOp& op : d.ops) EXPECT_FALSE(op.clip.has_value());
  // 36..84: 49 semitone lines, 5 of them on a C (36, 48, 60, 72, 84) in the strong colour.
  const auto strong = d.linesIn(theme::kGridStrong);
  // The lines come from the bottom up, so index 2 is the third C: 480 - (60 - 36) * 10 = 240,
  // moved by half a pixel so that a 1 px line fills one pixel row.
  ASSERT_EQ(strong.size(), 5u);
  EXPECT_EQ(strong[2].runs[0][0], QPointF(40, 240.5));  // C4 (60) at y 240, crisp
  EXPECT_EQ(strong[2].runs[0][1], QPointF(840, 240.5));
  // Grid lines before the strip: 44 semitone lines + 31 second lines (k = 0..30); the second
  // line at k = 30 lies on x = 40.5 and is kept. The strip's border shares the grid colour.
  const std::size_t strip = d.firstIndex([](const DrawOp& op) { return op.color == theme::kStripWhite; });
  // Cutting the recording at the first strip op keeps the strip's border out of the count. The 44
  // are the 49 semitones less the 5 on a C.
  const Drawn plot{{d.ops.begin(), d.ops.begin() + static_cast<std::ptrdiff_t>(strip)}};
  EXPECT_EQ(plot.linesIn(theme::kGrid).size(), 44u + 31u);
  // Running from y 0 to y 480 picks the vertical lines; a semitone line has the same y at both
  // ends.
  const auto seconds = plot.where([](const DrawOp& op) {
    return op.kind == Kind::Line && op.runs[0][0].y() == 0 && op.runs[0][1].y() == 480 &&
           op.stroke.color == theme::kGrid;
  });
  ASSERT_EQ(seconds.size(), 31u);
  // The second lines are counted back from the right edge: k = 0 at 840, k = 30 at 840 - 30 * 800
  // / 30 = 40, each with the half pixel added.
  EXPECT_EQ(seconds.front().runs[0][0].x(), 840.5);
  EXPECT_EQ(seconds.back().runs[0][0].x(), 40.5);
  // No marker or badge: no yellow fill.
  EXPECT_TRUE(d.where([](const DrawOp& op) {
                 return op.kind == Kind::FillRect && op.color == theme::yellow(0.95);
               }).empty());
  // White keys from 36 to 84 are labelled: 29.
  EXPECT_EQ(d.texts().size(), 29u);
}

TEST(GraphRenderer, BlackKeyBandsAreCentredOnTheirNotes) {
  GraphGeometry g = geometry(60, 72, 10);
  const Drawn d = draw({.geometry = g});
  const auto plotBands =
      d.where([](const DrawOp& op) { return op.kind == Kind::FillRect && op.color == theme::kBlackKey; });
  ASSERT_EQ(plotBands.size(), 5u);  // C#, D#, F#, G#, A#
  // 40 px per semitone; C#4 (61) spans 60.5..61.5 -> y 420..380 of 480... at 480/12 = 40.
  EXPECT_EQ(plotBands[0].rect, QRectF(0, 480 - 1.5 * 40, 840, 40));
  const auto stripBands =
      d.where([](const DrawOp& op) { return op.kind == Kind::FillRect && op.color == theme::kStripBlack; });
  ASSERT_EQ(stripBands.size(), 5u);
  // The same band in the strip has the same height and place but ends at 24 of the strip's 40 px,
  // as a black key is shorter than a white one.
  EXPECT_EQ(stripBands[0].rect, QRectF(0, 480 - 1.5 * 40, 24, 40));
  // Separators at every semitone boundary from 59.5 to 72.5: 14, width 0.5.
  const auto separators = d.linesIn(theme::kKeySeparator);
  ASSERT_EQ(separators.size(), 14u);
  EXPECT_EQ(separators[0].stroke.width, 0.5);
  // The first boundary, 59.5, is half a semitone below the range: 480 + 20 = 500, plus the half
  // pixel. It lies under the surface's lower edge and is recorded all the same.
  EXPECT_EQ(separators[0].runs[0][0], QPointF(0, 500.5));
}

TEST(GraphRenderer, PictureOrder) {
  // One scene that brings out all the layers checked below: the three frames stay within half a
  // semitone of the held 60, so there is a match, and the pointer at 835 is close enough to the
  // newest frame for a readout.
  const std::vector<PitchFrame> frames{voiced(60, 10), voiced(60.2, 10.016), voiced(60.3, 10.032)};
  const std::vector<ReferencePress> presses{{.id = 1, .midi = 60, .startTime = 9.9, .duration = 5}};
  GraphScene scene{.geometry = geometry(), .frames = frames, .presses = presses, .hoverX = 835.0};
  const Drawn d = draw(scene);
  auto first = [&](auto pred) { return d.firstIndex(pred); };
  const std::size_t bands = first([](const DrawOp& op) { return op.color == theme::kBlackKey; });
  const std::size_t semitones =
      first([](const DrawOp& op) { return op.kind == Kind::Line && op.stroke.color == theme::kGridStrong; });
  const std::size_t pressLine = first([](const DrawOp& op) { return op.stroke.color == theme::kPianoRef; });
  const std::size_t voice =
      first([](const DrawOp& op) { return op.kind == Kind::Path && op.stroke.color == theme::kVoiced; });
  const std::size_t match = first(
      [](const DrawOp& op) { return op.kind == Kind::Path && op.stroke.color == theme::kMatchOverlap; });
  const std::size_t marker =
      first([](const DrawOp& op) { return op.kind == Kind::FillCircle && op.color == theme::kCurrent; });
  const std::size_t strip =
      first([](const DrawOp& op) { return op.kind == Kind::FillRect && op.color == theme::kStripWhite; });
  const std::size_t labels = first([](const DrawOp& op) { return op.kind == Kind::Text; });
  const std::size_t hover =
      first([](const DrawOp& op) { return op.kind == Kind::FillCircle && op.color == theme::cyan(1); });
  const std::size_t badge =
      first([](const DrawOp& op) { return op.kind == Kind::FillRect && op.color == theme::yellow(0.95); });
  // The leading 0 is the background fill. A layer added to the renderer belongs here at its place
  // in the stack.
  const std::vector<std::size_t> order{0,      bands, semitones, pressLine, voice, match,
                                       marker, strip, labels,    hover,     badge};
  // firstIndex gives ops.size() for something never drawn. Without this check a missing badge,
  // last in the list, would still pass as sorted.
  for (const std::size_t i : order) ASSERT_LT(i, d.ops.size());
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // is_sorted accepts equal neighbours, so this rules out two predicates having hit the same op;
  // together the two checks ask for strictly rising indices.
  EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
  // The badge text is the very last thing drawn.
  EXPECT_EQ(d.ops.back().kind, Kind::Text);
  // 60.3 is named after its nearest note, 60.
  EXPECT_EQ(d.ops.back().text, "C4");
  // Plot drawing is clipped; the strip is not.
  const QRectF plot(40, 0, 800, 480);
  for (const std::size_t i : {pressLine, voice, match, marker}) EXPECT_EQ(d.ops[i].clip, plot);
  // The badge starts at x 0, inside the strip, so the plot's clip must be gone by the time it is
  // drawn.
  for (const std::size_t i : {strip, labels, hover, badge}) EXPECT_FALSE(d.ops[i].clip.has_value());
}

TEST(GraphRenderer, VoiceLineBreaksOnlyAtUnvoicedAndOutOfRangeFrames) {
  const std::vector<PitchFrame> frames{
      voiced(36, 1.0),       // exactly T: drawn
      voiced(84, 1.016),     // exactly U: drawn
      voiced(84.01, 1.032),  // just above: lifts the pen
      voiced(60, 1.048),
      voiced(61, 5.0),  // a gap in time does not break the line
      unvoiced(5.016),
      voiced(62, 5.032),
      PitchFrame{.hz = 2093.75, .confidence = 1, .voiced = true, .timestamp = 5.048},  // 96.01: never drawn
      voiced(63, 5.064),
  };
  const Drawn d = draw({.geometry = geometry(36, 84, 30), .frames = frames});
  const auto paths = d.paths();
  // The whole voice is a single path op; a lifted pen starts a new run inside it, not a new op.
  ASSERT_EQ(paths.size(), 1u);
  const DrawOp& voice = paths[0];
  EXPECT_EQ(voice.stroke.width, 2.5);
  EXPECT_EQ(voice.stroke.cap, LineCap::Round);
  EXPECT_EQ(voice.stroke.join, LineJoin::Round);
  // Repeats the geometry draw() worked with, its anchor being the last frame's time, so that
  // timeToX here gives the renderer's own x.
  const GraphGeometry g{
      .width = 840, .height = 480, .lower = 36, .upper = 84, .seconds = 30, .anchorTime = 5.064};
  // The runs are 36-84, 60-61, 62 and 63. The breaks come from 84.01, from the unvoiced frame and
  // from the pitch above 96; the 3.95 s without frames before 61 make none.
  ASSERT_EQ(voice.runs.size(), 4u);
  EXPECT_EQ(voice.runs[0].size(), 2u);
  // Both ends of the range count as inside: 36 lands on the bottom edge, 84 on the top one, 480 -
  // 48 * 10 = 0.
  EXPECT_NEAR(voice.runs[0][0].y(), 480, 1e-9);
  EXPECT_NEAR(voice.runs[0][1].y(), 0, 1e-9);
  EXPECT_EQ(voice.runs[1].size(), 2u);
  EXPECT_NEAR(voice.runs[1][1].x(), g.timeToX(5.0), 1e-9);
  EXPECT_EQ(voice.runs[2].size(), 1u);  // 62 alone: between an unvoiced and an out-of-range frame
  EXPECT_EQ(voice.runs[3].size(), 1u);
  // A run of one point is kept, so a single voiced frame is not lost.
  EXPECT_NEAR(voice.runs[3][0].x(), 840, 1e-9);
}

TEST(GraphRenderer, FramesBeforeTheTimeSpanAreSkipped) {
  // With a 1 s span and the newest frame at 2.0 the left edge is 1.0. The frame at 0.9 is dropped,
  // not joined to the edge by a line, and 1.0 itself still counts.
  const std::vector<PitchFrame> frames{voiced(60, 0.0), voiced(60, 0.9), voiced(61, 1.0), voiced(62, 2.0)};
  const Drawn d = draw({.geometry = geometry(36, 84, 1), .frames = frames});
  ASSERT_EQ(d.paths().size(), 1u);
  ASSERT_EQ(d.paths()[0].runs.size(), 1u);
  EXPECT_EQ(d.paths()[0].runs[0].size(), 2u);  // only 1.0 (on L) and 2.0
  EXPECT_EQ(d.paths()[0].runs[0][0].x(), 40);
}

TEST(GraphRenderer, MatchHighlightLiesOnThePressLine) {
  // Frames at 60.4 (match) and 60.6 (no match) during a press of 60; a press of 70 outside them.
  const std::vector<PitchFrame> frames{voiced(60.4, 10.0), voiced(60.4, 10.016), voiced(60.6, 10.032),
                                       voiced(60.4, 10.048)};
  const std::vector<ReferencePress> presses{
      {.id = 1, .midi = 60, .startTime = 9.5, .duration = 60},
      {.id = 2, .midi = 70, .startTime = 2, .duration = 1},
      {.id = 3, .midi = 90, .startTime = 9, .duration = 2},  // above U + 0.5: skipped
  };
  const Drawn d = draw({.geometry = geometry(), .frames = frames, .presses = presses});
  const auto pressLines = d.linesIn(theme::kPianoRef);
  // Two lines from three presses: 90 is more than half a semitone above the upper limit of 84.
  ASSERT_EQ(pressLines.size(), 2u);
  const GraphGeometry g{
      .width = 840, .height = 480, .lower = 36, .upper = 84, .seconds = 30, .anchorTime = 10.048};
  // The active press reaches the newest frame and no further.
  EXPECT_NEAR(pressLines[0].runs[0][0].x(), g.timeToX(9.5), 1e-9);
  EXPECT_NEAR(pressLines[0].runs[0][1].x(), 840, 1e-9);
  EXPECT_EQ(pressLines[0].runs[0][0].y(), 240);
  EXPECT_EQ(pressLines[0].opacity, 0.7);
  EXPECT_EQ(pressLines[0].stroke.width, 1.5);
  EXPECT_EQ(pressLines[0].stroke.cap, LineCap::Round);
  // The press at 2..3 s is drawn left of... 10.048 - 30 < 2, so inside the span.
  EXPECT_NEAR(pressLines[1].runs[0][1].x(), g.timeToX(3), 1e-9);
  const auto match = d.where(
      [](const DrawOp& op) { return op.kind == Kind::Path && op.stroke.color == theme::kMatchOverlap; });
  ASSERT_EQ(match.size(), 1u);
  EXPECT_EQ(match[0].stroke.width, 4);
  EXPECT_EQ(match[0].opacity, 1);
  // 60.4 is 0.4 from the press and matches, 60.6 is 0.6 away and does not. It splits the highlight
  // into the two frames before it and the one after it, although the voice line runs on unbroken.
  ASSERT_EQ(match[0].runs.size(), 2u);
  EXPECT_EQ(match[0].runs[0].size(), 2u);
  EXPECT_EQ(match[0].runs[1].size(), 1u);
  for (const auto& run : match[0].runs) {
    for (const QPointF p : run) EXPECT_EQ(p.y(), 240);  // on the press's pitch, not the voice's
  }
}

TEST(GraphRenderer, NoPressesNoHighlight) {
  const std::vector<PitchFrame> frames{voiced(60, 1), voiced(60, 1.016)};
  const Drawn d = draw({.geometry = geometry(), .frames = frames});
  EXPECT_TRUE(d.linesIn(theme::kPianoRef).empty());
  // The match highlight would be a second path, so a single one means the voice alone.
  EXPECT_EQ(d.paths().size(), 1u);
}

TEST(GraphRenderer, MarkerAndBadgeFollowTheNewestVoicedFrame) {
  // The newest voiced frame is the second one. The unvoiced frames after it move the right edge to
  // 1.048 but leave the marker on 57.
  const std::vector<PitchFrame> frames{voiced(48, 1.0), voiced(57, 1.016), unvoiced(1.032), unvoiced(1.048)};
  const Drawn d = draw({.geometry = geometry(), .frames = frames});
  const auto discs = d.where([](const DrawOp& op) { return op.kind == Kind::FillCircle; });
  ASSERT_EQ(discs.size(), 1u);
  const GraphGeometry g{
      .width = 840, .height = 480, .lower = 36, .upper = 84, .seconds = 30, .anchorTime = 1.048};
  // 1.016 s is 0.032 s before the right edge, about 0.85 px, so x would be 839.15 and the limit of
  // 834 applies.
  EXPECT_NEAR(discs[0].centre.x(), std::min(g.timeToX(1.016), 834.0), 1e-9);
  // 480 - (57 - 36) * 10 = 270; the dashed line and the badge below share this height.
  EXPECT_NEAR(discs[0].centre.y(), 270, 1e-9);
  EXPECT_EQ(discs[0].radius, 5);
  const auto rings = d.where([](const DrawOp& op) { return op.kind == Kind::StrokeCircle; });
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].radius, 9);
  EXPECT_EQ(rings[0].stroke.width, 2);
  EXPECT_EQ(rings[0].stroke.color, theme::yellow(0.4));
  const auto guide = d.linesIn(theme::yellow(0.5));
  ASSERT_EQ(guide.size(), 1u);
  EXPECT_EQ(guide[0].stroke.dashes, (std::vector<double>{4, 3}));
  // The dashed line starts at the strip's edge and has no half pixel added, unlike the grid: it
  // follows the voice's exact height.
  EXPECT_EQ(guide[0].runs[0][0], QPointF(40, 270));
  // Badge: "A3" in bold 12 px, box 2 x 6 + 8 wide.
  const auto badge =
      d.where([](const DrawOp& op) { return op.kind == Kind::FillRect && op.color == theme::yellow(0.95); });
  ASSERT_EQ(badge.size(), 1u);
  // The 18 px box is centred on the marker's height: 270 - 9 = 261.
  EXPECT_EQ(badge[0].rect, QRectF(0, 261, 20, 18));
  EXPECT_EQ(d.ops.back().text, "A3");
  // For a text the recorded point is its left end at mid height: 4 px of margin, 12 px of text and
  // 4 px more fill the box's 20.
  EXPECT_EQ(d.ops.back().centre, QPointF(4, 270));
  EXPECT_EQ(d.ops.back().font, (GraphFont{.bold = true, .pixelSize = 12}));
  EXPECT_EQ(d.ops.back().color, theme::kDarkText);
}

TEST(GraphRenderer, MarkerStaysInsideTheRightEdge) {
  const std::vector<PitchFrame> frames{voiced(60, 1.0)};
  const Drawn d = draw({.geometry = geometry(), .frames = frames});
  const auto discs = d.where([](const DrawOp& op) { return op.kind == Kind::FillCircle; });
  ASSERT_EQ(discs.size(), 1u);
  // The only frame is at the right edge, 840. Held 6 px inside it, the disc of radius 5 is seen
  // whole.
  EXPECT_EQ(discs[0].centre.x(), 834);
}

TEST(GraphRenderer, NewestVoicedOutsideTheRangeDrawsNoMarkerEvenIfAnOlderOneIsInside) {
  // A marker on the 60 would pass off an old pitch as the current one, so the renderer must not
  // search back for a frame that fits.
  const std::vector<PitchFrame> frames{voiced(60, 1.0), voiced(90, 1.016)};
  const Drawn d = draw({.geometry = geometry(), .frames = frames});
  EXPECT_EQ(d.count(Kind::FillCircle), 0u);
  EXPECT_TRUE(d.where([](const DrawOp& op) { return op.color == theme::yellow(0.95); }).empty());
}

TEST(GraphRenderer, LabelSetsBySpan) {
  struct Case {
    double lower, upper;
    std::vector<std::string> some;
    std::size_t count;
  };
  // The span, upper less lower, picks the set: 12 and 11 semitones label each note, 48 the white
  // keys, 66 just C and A. From 30 to 96 there are six C (36 to 96) and six A (33 to 93), so 12.
  // From 60.5 to 71.5 the whole notes are 61 to 71, so 11.
  const std::vector<Case> cases{
      {60, 72, {"C4", "C#4", "B4", "C5"}, 13},  // every note
      {30, 96, {"A1", "C2", "A2", "C7"}, 12},   // C and A only: 30..96
      {36, 84, {"C2", "D2", "B5", "C6"}, 29},   // white keys
      {60.5, 71.5, {"C#4", "B4"}, 11},          // ceil(T) .. floor(U)
  };
  for (const Case& c : cases) {
    GraphGeometry g = geometry(c.lower, c.upper);
    const Drawn d = draw({.geometry = g});
    const auto texts = d.textStrings();
    EXPECT_EQ(texts.size(), c.count) << c.lower << ".." << c.upper;
    // The names are samples; together with the exact count they tell one set from another.
    for (const std::string& s : c.some) EXPECT_NE(std::find(texts.begin(), texts.end(), s), texts.end()) << s;
  }
}

TEST(GraphRenderer, LabelStylesByKey) {
  // Over 12 semitones each key is labelled from the bottom up, and without frames no badge adds a
  // text, so index 0 is C4, 1 is C#4 and 2 is D4.
  const Drawn d = draw({.geometry = geometry(60, 72)});
  const auto texts = d.texts();
  ASSERT_EQ(texts.size(), 13u);
  EXPECT_EQ(texts[0].text, "C4");
  EXPECT_EQ(texts[0].color, theme::kDarkText);
  EXPECT_EQ(texts[0].font, (GraphFont{.bold = true, .pixelSize = 11}));
  // A label is centred on its note's height. 60 is the lower limit, so its label sits on the
  // bottom edge at 480.
  EXPECT_EQ(texts[0].centre, QPointF(3, 480));
  // A black key's label takes the white keys' colour to stand out from its dark band.
  EXPECT_EQ(texts[1].color, theme::kStripWhite);  // C#4, a black key
  EXPECT_EQ(texts[1].font, (GraphFont{.bold = false, .pixelSize = 10}));
  EXPECT_EQ(texts[2].color, theme::kLabelText);  // D4
}

TEST(GraphRenderer, LabelsFollowTheNamingSystem) {
  GraphScene scene{
      .geometry = geometry(60, 72), .naming = NamingSystem::Karaoke, .language = Language::Japanese};
  const Drawn d = draw(scene);
  EXPECT_EQ(d.texts()[0].text, "mid2C");
}

TEST(GraphRenderer, HoverReadoutFlipsAtTheRightEdgeAndStaysInside) {
  // A4 + 24 cents at the newest frame, on the right edge.
  const double m = hzToMidi(446.2);
  const std::vector<PitchFrame> frames{voiced(60, 9.0),
                                       {.hz = 446.2, .confidence = 0.9, .voiced = true, .timestamp = 10}};
  // At 26.7 px per second the frames lie at 813.3 and 840. The pointer at 830 is 10 px from the
  // newer and 16.7 px from the older, so the newer one is read out.
  const Drawn d = draw({.geometry = geometry(), .frames = frames, .hoverX = 830.0});
  const auto vertical = d.linesIn(theme::cyan(0.5));
  ASSERT_EQ(vertical.size(), 1u);
  // The vertical line stands at the pointer; the box goes with the frame found.
  EXPECT_EQ(vertical[0].runs[0][0], QPointF(830, 0));
  EXPECT_EQ(vertical[0].stroke.dashes, (std::vector<double>{3, 3}));
  const auto box =
      d.where([](const DrawOp& op) { return op.kind == Kind::FillRect && op.color == theme::cyan(0.95); });
  ASSERT_EQ(box.size(), 1u);
  const std::string text = "A4 +24¢ · 446.2Hz";
  // size() counts bytes, and ¢ and · take two each in UTF-8, so 17 characters count as 19. The 12
  // are 6 px of margin on either side, as the label's x below shows.
  const double boxWidth = RecordingGraphPainter::kCharWidth * static_cast<double>(text.size()) + 12;
  const double y = 480 - (m - 36) * 10;
  // On the right the box would start at 840 + 8, off the surface, so it is placed to end 8 px left
  // of the frame's dot.
  EXPECT_NEAR(box[0].rect.left(), 840 - boxWidth - 8, 1e-9);
  EXPECT_NEAR(box[0].rect.top(), y - 9, 1e-9);
  EXPECT_EQ(box[0].rect.height(), 18);
  const auto label = d.where([&](const DrawOp& op) { return op.kind == Kind::Text && op.text == text; });
  ASSERT_EQ(label.size(), 1u);
  EXPECT_NEAR(label[0].centre.x(), box[0].rect.left() + 6, 1e-9);
  EXPECT_NEAR(label[0].centre.y(), y, 1e-9);
}

TEST(GraphRenderer, HoverBoxIsHeldInsideTopAndBottom) {
  struct Case {
    double midi;
    double top;
  };
  // The box is 18 px high and centred on the dot, top = y - 9. For 84 that is -9 and for 83.5 it
  // is 5 - 9 = -4, both raised to 0; for 36 it is 471, held at 480 - 18 = 462; for 60 it is 240 -
  // 9 = 231, which needs no limit.
  for (const Case c : std::vector<Case>{{84, 0}, {83.5, 0}, {36, 462}, {60, 231}}) {
    // The frame at 3 s lies 7 s left of the right edge: the box stays right of the dot.
    const std::vector<PitchFrame> frames{voiced(c.midi, 3), unvoiced(10)};
    const GraphGeometry g{
        .width = 840, .height = 480, .lower = 36, .upper = 84, .seconds = 30, .anchorTime = 10};
    // The pointer is 0.2 s past the frame, about 5 px, so the box's x below shows that it is
    // measured from the dot and not from the pointer.
    const Drawn d = draw({.geometry = geometry(), .frames = frames, .hoverX = g.timeToX(3.2)});
    const auto box =
        d.where([](const DrawOp& op) { return op.kind == Kind::FillRect && op.color == theme::cyan(0.95); });
    ASSERT_EQ(box.size(), 1u) << c.midi;
    EXPECT_NEAR(box[0].rect.top(), c.top, 1e-9) << c.midi;
    EXPECT_NEAR(box[0].rect.left(), g.timeToX(3) + 8, 1e-9);
  }
}

TEST(GraphRenderer, HoverOverSilenceDrawsOnlyTheLine) {
  // Voice only at 0..1 s of a 30 s span; the pointer at the middle (15 s) is 14 s away.
  const std::vector<PitchFrame> frames{voiced(60, 0.5), voiced(60, 1.0), unvoiced(30)};
  const Drawn d = draw({.geometry = geometry(), .frames = frames, .hoverX = 440.0});
  EXPECT_EQ(d.linesIn(theme::cyan(0.5)).size(), 1u);
  EXPECT_TRUE(d.linesIn(theme::cyan(0.6)).empty());
  // The marker has no such limit of distance: it stays on the last voiced frame although that is
  // 29 s old.
  EXPECT_EQ(d.count(Kind::FillCircle), 1u);  // the current marker only
}

TEST(GraphRenderer, HoverOutsideThePlotOrWithoutFramesDrawsNothing) {
  const std::vector<PitchFrame> frames{voiced(60, 10)};
  // The plot spans x 40 to 840, so these two lie 0.1 px outside it, one over the strip and one
  // past the right edge.
  for (const double x : {39.9, 840.1}) {
    const Drawn d = draw({.geometry = geometry(), .frames = frames, .hoverX = x});
    EXPECT_TRUE(d.linesIn(theme::cyan(0.5)).empty()) << x;
  }
  GraphGeometry g = geometry();
  // 400 is well inside the plot; the lack of frames alone keeps the pointer's line away.
  const Drawn d = draw({.geometry = g, .hoverX = 400.0});
  EXPECT_TRUE(d.linesIn(theme::cyan(0.5)).empty());
}

// Without cents the row has no measures at all, which is not the same as a deviation of 0: the bar
// then takes the grid's colour.
NoteReportRow noteRow(double onset, double offset, int midi, std::optional<double> cents) {
  NoteReportRow row{.onset = onset, .offset = offset, .midi = midi, .measures = std::nullopt};
  if (cents) row.measures = NoteMeasures{.midi = midi, .cents = *cents};
  return row;
}

TEST(GraphRenderer, NoteBarsLieUnderTheVoiceAtTheirSungPitchColouredByDeviation) {
  // The plot shows 0..30 s at 26.6 px per second; 10 px per semitone.
  const std::vector<PitchFrame> frames{voiced(60, 2), voiced(60, 30)};
  const std::vector<NoteReportRow> notes{
      noteRow(-3, -1, 60, 0.0),         // before the span: not drawn
      noteRow(-0.5, 1, 57, 10.0),       // within ±10 (the edge), clipped to the strip's edge
      noteRow(2, 3, 60, -10.1),         // within ±25
      noteRow(4, 5, 62, 25.0),          // within ±25 (the edge)
      noteRow(6, 7, 64, -25.1),         // beyond
      noteRow(8, 9, 65, std::nullopt),  // no measures: at its note, in the grid's colour
      noteRow(10, 11, 90, 0.0),         // above the range: not drawn
  };
  const Drawn d = draw({.geometry = geometry(), .frames = frames, .notes = notes});
  // The height of 3 px tells note bars from the other fills, such as the 10 px key bands and the
  // 18 px badge.
  const auto isBar = [](const DrawOp& op) { return op.kind == Kind::FillRect && op.rect.height() == 3; };
  const auto bars = d.where(isBar);
  const GraphGeometry g = [] {
    GraphGeometry geo = geometry();
    geo.anchorTime = 30;
    return geo;
  }();
  // The pitch is the note plus cents / 100: 57 + 0.10 = 57.1 and 60 - 0.101 = 59.899. The colour
  // goes by the size of the deviation whatever its sign. The first bar would begin at x 26.7 for
  // -0.5 s and is cut at 40.
  const struct {
    double x1, x2, pitch;
    QColor color;
  } expected[] = {{40, g.timeToX(1), 57.1, theme::kNoteClose},
                  {g.timeToX(2), g.timeToX(3), 59.899, theme::kNoteNear},
                  {g.timeToX(4), g.timeToX(5), 62.25, theme::kNoteNear},
                  {g.timeToX(6), g.timeToX(7), 63.749, theme::kNoteFar},
                  {g.timeToX(8), g.timeToX(9), 65, theme::kGridStrong}};
  // Seven rows less the one before the span and the one above the range. The sizes must agree
  // before the loop indexes both.
  ASSERT_EQ(bars.size(), std::size(expected));
  for (std::size_t i = 0; i < bars.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(bars[i].rect.left(), expected[i].x1, 1e-9);
    EXPECT_NEAR(bars[i].rect.right(), expected[i].x2, 1e-9);
    EXPECT_NEAR(bars[i].rect.center().y(), g.pitchToY(expected[i].pitch), 1e-9);
    QColor color = expected[i].color;
    // Bars are the theme's colours at this opacity; without it the comparison would fail on alpha.
    color.setAlphaF(0.85F);
    EXPECT_EQ(bars[i].color, color);
    EXPECT_EQ(bars[i].clip, QRectF(40, 0, 800, 480));
  }
  // Under the voice line.
  const std::size_t voice = d.firstIndex(
      [](const DrawOp& op) { return op.kind == Kind::Path && op.stroke.color == theme::kVoiced; });
  const std::size_t firstBar = d.firstIndex(isBar);
  EXPECT_LT(firstBar, voice);
}

TEST(GraphRenderer, HoverOverANoteBarShowsTheNotesMeasuresInItsLanguage) {
  const std::vector<PitchFrame> frames{voiced(57, 2), voiced(57, 10)};
  // The values need rounding, so the texts below also fix the number of digits: 5.4 becomes +5,
  // 2.14 becomes +2.1, 5.83 becomes 5.8 and 4.27 becomes 4.3.
  NoteReportRow full = noteRow(2, 4, 57, 5.4);
  full.measures->scoopCents = -80;
  full.measures->scoopMs = 90;
  full.measures->driftCentsPerS = 2.14;
  full.measures->vibrato = VibratoMeasure{.hz = 5.83, .cents = 42.2, .regularity = 0.9};
  full.measures->stabilityCents = 4.27;
  // Three depths of readout: all measures, the deviation only, and none. Parts a row lacks are
  // left out of its text, down to the bare name C4.
  const std::vector<NoteReportRow> notes{full, noteRow(5, 6, 59, -12.0), noteRow(7, 8, 60, std::nullopt)};
  const GraphGeometry g = [] {
    GraphGeometry geo = geometry();
    geo.anchorTime = 10;
    return geo;
  }();
  // The pitch is where the bar lies, 57 + 5.4 / 100 = 57.054, from the unrounded cents.
  const struct {
    double time;
    Language language;
    std::string text;
    double pitch;
  } cases[] = {
      {3, Language::English, "A3 +5¢ · scoop -80¢ 90ms · vibrato 5.8Hz ±42¢ · drift +2.1¢/s · spread 4.3¢",
       57.054},
      {3, Language::Japanese,
       "A3 +5¢ · しゃくり -80¢ 90ms · ビブラート 5.8Hz ±42¢ · ドリフト +2.1¢/s · ばらつき 4.3¢", 57.054},
      {5.5, Language::English, "B3 -12¢", 58.88},
      {7.5, Language::English, "C4", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Drawn d = draw({.geometry = g,
                          .frames = frames,
                          .notes = notes,
                          .language = c.language,
                          .hoverX = g.timeToX(c.time)});
    // The readout's text is the one drawn on its box (a strip label may read the same).
    const std::size_t box = d.firstIndex(
        [](const DrawOp& op) { return op.kind == Kind::FillRect && op.color == theme::cyan(0.95); });
    // An absent box gives ops.size(), so this covers both the box and the text expected right
    // after it.
    ASSERT_LT(box + 1, d.ops.size()) << ::testing::PrintToString(d.textStrings());
    const DrawOp& label = d.ops[box + 1];
    EXPECT_EQ(label.kind, Kind::Text);
    EXPECT_EQ(label.text, c.text);
    EXPECT_NEAR(label.centre.y(), g.pitchToY(c.pitch), 1e-9);
    // The box stays on the surface.
    EXPECT_GE(d.ops[box].rect.left(), 0) << d.ops[box].rect.left();
  }
  // Between the bars the readout is the frame's again, or nothing away from the voice.
  const Drawn between = draw({.geometry = g, .frames = frames, .notes = notes, .hoverX = g.timeToX(4.5)});
  // 4.5 s is between the bars ending at 4 and starting at 5, and the nearest frame, at 2, is 2.5 s
  // away: too far for a readout.
  EXPECT_TRUE(between.linesIn(theme::cyan(0.6)).empty());
  const Drawn onFrame = draw({.geometry = g, .frames = frames, .notes = notes, .hoverX = g.timeToX(9.9)});
  // The strip's labels and the badge are the same in both pictures, so the one extra text is the
  // readout of the frame at 10, 0.1 s from the pointer.
  EXPECT_EQ(onFrame.texts().size(), between.texts().size() + 1);
}

// 8 s on the axis (100 px per second), the voice at 8 s and the axis leading it to 10 s.
TEST(GraphRenderer, GuideBarsLieUnderTheVoiceAndAheadOfItWithTheAimedNoteHighlighted) {
  const std::vector<PitchFrame> frames = {voiced(62, 7.9), voiced(64, 8.0)};
  const std::vector<GuideNote> guide = {{.onset = 1, .offset = 3, .midi = 60},     // cut at the left edge
                                        {.onset = 3, .offset = 8.5, .midi = 64},   // aimed at now
                                        {.onset = 4, .offset = 5, .midi = 100},    // above the range
                                        {.onset = 9, .offset = 9.5, .midi = 67},   // upcoming
                                        {.onset = 20, .offset = 21, .midi = 62}};  // beyond the right edge
  GraphScene scene{.geometry = geometry(36, 84, 8), .frames = frames, .guide = guide, .guideNow = 8};
  // Set after the scene is built and drawn without draw(), which would pull the right edge back to
  // the newest frame at 8. The view is 2 to 10 s, and now lies at 840 - 2 * 100 = 640.
  scene.geometry.anchorTime = 10;
  RecordingGraphPainter painter;
  drawGraph(painter, scene);
  const Drawn drawn{painter.ops()};
  const auto bars = drawn.where([](const DrawOp& op) {
    // A guide bar is 7 px high; the margin allows for rounding where the height is computed from
    // top and bottom.
    return op.kind == Kind::FillRect && op.clip && op.rect.height() > 6.9 && op.rect.height() < 7.1;
  });
  ASSERT_EQ(bars.size(), 3U);
  // C4 is at y 240, so the top is 240 - 3.5. The note starts at 1 s, but the view starts at 2,
  // which leaves 100 px.
  EXPECT_EQ(bars[0].rect, QRectF(40, 236.5, 100, 7));   // 2..3 s of C4
  // E4 is at 200. Its bar runs on past the voice at 640 to 690, since the note ends half a second
  // after now.
  EXPECT_EQ(bars[1].rect, QRectF(140, 196.5, 550, 7));  // E4 from 3 to 8.5 s
  EXPECT_EQ(bars[2].rect, QRectF(740, 166.5, 50, 7));   // G4 at 9 s
  // Only the difference is fixed, not the colours: the bar aimed at stands out, and a past and an
  // upcoming one look alike.
  EXPECT_NE(bars[1].color, bars[0].color);
  EXPECT_EQ(bars[2].color, bars[0].color);
  // Under the voice, which ends at now, short of the right edge.
  const std::size_t voice = drawn.firstIndex([](const DrawOp& op) { return op.kind == Kind::Path; });
  const std::size_t firstBar = drawn.firstIndex([&](const DrawOp& op) { return op.rect == bars[0].rect; });
  EXPECT_LT(firstBar, voice);
  // The voice's last point is at now, leaving 200 px ahead of it for the guide.
  EXPECT_DOUBLE_EQ(drawn.paths().front().runs.front().back().x(), 640);
  // Between notes nothing is aimed at.
  EXPECT_EQ(aimedGuideNote(guide, 8.7), std::nullopt);
  EXPECT_EQ(aimedGuideNote(guide, 0.5), std::nullopt);
  // A note counts from its very onset. The result is an index into the whole guide, so notes that
  // are not drawn count too.
  EXPECT_EQ(aimedGuideNote(guide, 9), 3U);
}

// The same scene as above with the guide looping every 3 s from 2.5 s: every op of the picture
// without the loop is still there, in order, and the loop's ops lie between the grid and the
// guide's bars: the second pass shaded along the top, a mark where each pass begins.
TEST(GraphRenderer, AGuideLoopMarksItsPassesUnderTheBars) {
  const std::vector<PitchFrame> frames = {voiced(62, 7.9), voiced(64, 8.0)};
  const std::vector<GuideNote> guide = {{.onset = 3, .offset = 4, .midi = 64},
                                        {.onset = 6, .offset = 7, .midi = 64}};
  GraphScene scene{.geometry = geometry(36, 84, 8), .frames = frames, .guide = guide, .guideNow = 8};
  scene.geometry.anchorTime = 10;  // 2..10 s in view, x = 40 + 100 px per second
  // Draws without draw(), so the anchor of 10 stays ahead of the newest frame.
  const auto opsOf = [](const GraphScene& shown) {
    RecordingGraphPainter painter;
    drawGraph(painter, shown);
    return painter.ops();
  };
  const std::vector<DrawOp> plain = opsOf(scene);
  // Two ops are the same when these six fields agree; stroke, centre and font are not compared.
  const auto sameOp = [](const DrawOp& a, const DrawOp& b) {
    return a.kind == b.kind && a.color == b.color && a.rect == b.rect && a.runs == b.runs &&
           a.text == b.text && a.clip == b.clip;
  };
  // The bands are the shaded rectangles and the marks the x of the lines, both from left to right.
  struct Case {
    const char* what;
    GuideLoopMarks loop;
    std::vector<QRectF> bands;
    std::vector<double> marks;
  };
  // Passes begin at start + n * length. From 2.5 that is 2.5, 5.5 and 8.5 s, x 90, 390 and 690,
  // and the pass from 5.5 is shaded for 300 px. From -1.5 the shaded passes are 1.5 to 4.5 and 7.5
  // to 10.5; cut to the view of 2 to 10 they are 250 px each, and the starts at 1.5 and 10.5 get
  // no mark.
  const Case cases[] = {
      {"passes from 2.5 s", {2.5, 3}, {QRectF(390, 0, 300, 6)}, {90, 390, 690}},
      {"passes cut at both edges", {-1.5, 3}, {QRectF(40, 0, 250, 6), QRectF(590, 0, 250, 6)}, {290, 590}},
      {"the loop begins after the right edge: nothing yet", {11, 3}, {}, {}},
      {"passes of 50 ms are 5 px: too narrow to mark", {2.5, 0.05}, {}, {}},
  };
  for (const Case& c : cases) {
    GraphScene looped = scene;
    looped.guideLoop = c.loop;
    const std::vector<DrawOp> ops = opsOf(looped);
    // The exact total comes first: it shows that nothing else was added and keeps the indices
    // below in range.
    ASSERT_EQ(ops.size(), plain.size() + c.bands.size() + c.marks.size()) << c.what;
    // The loop's ops come right before the first bar, which follows the grid in both pictures.
    const std::size_t at = Drawn{plain}.firstIndex([](const DrawOp& op) {
      return op.kind == Kind::FillRect && op.clip && op.rect.height() > 6.9 && op.rect.height() < 7.1;
    });
    ASSERT_LT(at, plain.size()) << c.what;
    const std::size_t added = c.bands.size() + c.marks.size();
    for (std::size_t i = 0; i < plain.size(); ++i) {
      // Ops before the first bar keep their index, later ones move up by the number added. In the
      // first case that is 1 + 3 = 4, so plain[at] is compared with ops[at + 4].
      EXPECT_TRUE(sameOp(ops[i < at ? i : i + added], plain[i])) << c.what << " op " << i;
    }
    // As all the others have been matched, this slice holds just what the loop added.
    const std::vector<DrawOp> loopOps(ops.begin() + static_cast<std::ptrdiff_t>(at),
                                      ops.begin() + static_cast<std::ptrdiff_t>(at + added));
    const Drawn drawn{loopOps};
    // Sorting by kind leaves open whether bands or marks are drawn first.
    const auto bands = drawn.where([](const DrawOp& op) { return op.kind == Kind::FillRect; });
    const auto marks = drawn.where([](const DrawOp& op) { return op.kind == Kind::Line; });
    ASSERT_EQ(bands.size(), c.bands.size()) << c.what;
    ASSERT_EQ(marks.size(), c.marks.size()) << c.what;
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].rect, c.bands[i]) << c.what << " band " << i;
      EXPECT_EQ(bands[i].clip, QRectF(40, 0, 800, 480)) << c.what;
    }
    for (std::size_t i = 0; i < marks.size(); ++i) {
      // A mark covers the full height at its exact x, without the grid's half pixel.
      EXPECT_EQ(marks[i].runs[0], (std::vector<QPointF>{{c.marks[i], 0}, {c.marks[i], 480}})) << c.what;
      EXPECT_TRUE(marks[i].stroke.dashes.empty()) << c.what;  // not the dashed line at the voice
      EXPECT_EQ(marks[i].clip, QRectF(40, 0, 800, 480)) << c.what;
    }
    // The last two cases have neither bands nor marks, so there is no first one to compare.
    if (!bands.empty() && !marks.empty()) EXPECT_NE(bands[0].color, marks[0].stroke.color) << c.what;
  }
}

}  // namespace
}  // namespace larkline
