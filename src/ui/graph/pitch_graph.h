#pragma once
// The live pitch graph: a widget that draws the piano roll (drawGraph) on its own frame
// clock paced to AppState::fps, follows the voice, and turns wheel, mouse and touch input
// into zoom, scroll, pinch, hover and reference-tone presses on the keyboard strip.
//
// Interface thread only. Everything in the ports must outlive the widget.
//
//   PitchGraph graph({.state = state, .history = history, .view = view,
//                     .presses = presses, .tones = tones});
//   layout->addWidget(&graph);
//
// Destroying the widget releases the tones of keys still held and ends their presses; a
// tone that completes afterwards is released at once.
#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QTimer>
#include <QTouchEvent>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/graph/frame_clock.h"
#include "core/graph/view_gestures.h"
#include "core/guide/guide_note.h"
#include "core/lifetime/life_token.h"
#include "core/notes/notes_report.h"
#include "core/state/cell.h"
#include "core/state/watch.h"
#include "ui/graph/graph_layer_cache.h"
#include "ui/graph/tone_starter.h"
#include "ui/graph/touched_tiles.h"

namespace larkline {

class AppState;
class FrameHistory;
class GuideScoring;
class GuideSession;
class ReferencePresses;
class ViewWindow;

struct PitchGraphPorts {
  AppState& state;
  const FrameHistory& history;  // the display clock, for the time axis of an empty history
  ViewWindow& view;
  ReferencePresses& presses;
  ToneStarter& tones;
  // The notes of the finished take, drawn as bars; none without.
  const Cell<SharedList<NoteReportRow>>* notes = nullptr;
  const GuideSession* guide = nullptr;  // none: no guide bars
  // The latency the score allows for, the input's own delay included, so that the bars sit where
  // the voice is compared with them; none: the "Latency" setting alone.
  const GuideScoring* scoring = nullptr;
};

class PitchGraph final : public QWidget {
  Q_OBJECT

 public:
  using PointerId = std::int64_t;
  static constexpr PointerId kMousePointer = -1;  // touch points use their own ids

  explicit PitchGraph(PitchGraphPorts ports, QWidget* parent = nullptr);
  ~PitchGraph() override;

  // One complete picture from the current values into the drawing surface.
  void drawGraph();
  // Sizes the drawing surface to the widget and the device pixel ratio, then draws.
  void resizeGraph();
  // One refresh of the frame clock at time nowMs: draws (and follows) when a picture is due,
  // HOLD is off, the widget is on screen and something it shows moved since the last
  // picture. Otherwise the refresh timer sleeps until something changes. Driven by the
  // refresh timer; tests call it with their own times.
  void animationFrame(double nowMs);
  // The display's refresh rate in Hz (0: unknown, taken as 60); pictures never come faster.
  void setDisplayRefreshRate(double hz);
  // Stops or restarts the refresh timer for good (tests drive animationFrame by hand).
  void setRefreshTimerActive(bool active);
  // Whether the refresh timer runs now (it sleeps while nothing moves).
  bool refreshTimerRunning() const { return refreshTimer_.isActive(); }
  // How long the refresh timer waits between ticks now, in ms.
  int refreshIntervalMs() const { return refreshTimer_.interval(); }

  // Pointer input in widget coordinates (CSS pixels). The Qt event handlers call these.
  void pointerDown(PointerId id, QPointF position, bool isTouch);
  void pointerMove(PointerId id, QPointF position);
  void pointerUp(PointerId id, bool isTouch);
  void pointerLeave();
  // Ends held pointers whose release will not arrive, as their release would: the mouse's
  // and every touch point when the window loses the pointer, touch points alone when the
  // platform cancels them.
  enum class PointerKind { Touch, Any };
  void cancelPointers(PointerKind kind);
  // A wheel turn of deltaY pixels (positive: scrolling down) at height y.
  void wheel(double deltaY, double y, bool shift);

  const QImage& surface() const { return surface_; }
  std::uint64_t pictureCount() const { return pictures_; }
  std::optional<double> hoverX() const { return hoverX_; }
  std::size_t dragPointerCount() const { return dragPointers_.size(); }
  double dragCarry() const { return drag_.carry(); }
  std::optional<double> pinchDistance() const { return pinch_.distance(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What a picture shows, as far as it can change between pictures.
  struct PictureInputs {
    const void* frames = nullptr;  // the published lists: every change publishes a new one
    const void* presses = nullptr;
    const void* notes = nullptr;
    const void* guide = nullptr;
    double guideShift = 0;
    GraphBackground background;
    double anchorTime = 0;
    std::optional<double> hoverX;
    double ratio = 1;

    friend bool operator==(const PictureInputs&, const PictureInputs&) = default;
  };
  PictureInputs pictureInputs() const;
  SharedList<NoteReportRow> takeNotes() const;
  // The input time at the right edge: the newest frame's, or ahead of it while a guide shows.
  double anchorTime(const std::vector<PitchFrame>& frames) const;
  // Where guide time 0 lies in input time: the guide's start plus the latency the score allows for.
  double guideShift() const;
  // Starts the refresh timer when it sleeps and the widget is on screen.
  void wake();
  // Visible and its window not minimised.
  bool onScreen() const;
  // Shown or restored: brings the picture up to date at once and wakes the loop.
  void returnToScreen();

  struct KeyPointer {
    std::optional<ToneVoice> tone;
    int midi = 0;
    int pressId = 0;
    std::uint64_t request = 0;  // the latest tone requested for this record
  };
  struct KeyPointers {
    std::map<PointerId, KeyPointer> records;
    std::uint64_t nextRequest = 1;
  };

  void followStep();
  // Sets the refresh timer, when it runs, to tick when the next picture is due.
  void awaitNextPicture(double nowMs, double rate);
  void requestTone(PointerId id, KeyPointer& record, bool reportFailure);
  void handleTouch(QTouchEvent* event);
  double pixelRatio() const;
  // A surface of the widget's size at the current pixel ratio (1 × 1 at the least), not drawn.
  void allocateSurface();
  // Device pixels of the surface as widget pixels, rounded outwards.
  QRegion widgetPixels(const QRegion& devicePixels) const;
  void setHover(std::optional<double> x);
  int keyAt(double y) const;

  PitchGraphPorts ports_;
  const SharedList<NoteReportRow> noNotes_ = makeSharedList<NoteReportRow>();
  QImage surface_;
  GraphLayerCache stillLayers_;
  double cssWidth_ = 0;
  double cssHeight_ = 0;
  FrameClock frameClock_;
  QTimer refreshTimer_;
  bool refreshWanted_ = true;                 // tests turn the timer off for good
  std::optional<PictureInputs> drawnInputs_;  // what the latest picture showed
  QRegion touchedBefore_;                     // device pixels it drew outside its still layers
  bool surfaceReplaced_ = true;               // a new surface, not yet drawn on
  QObject* watchedWindow_ = nullptr;          // the window whose minimising this widget follows
  double refreshHz_ = 60;
  QElapsedTimer sinceStart_;
  std::uint64_t pictures_ = 0;

  KeyPointers keys_;
  // Tone completions may arrive after the widget is gone; they watch this first.
  LifeToken life_;
  std::map<PointerId, QPointF> dragPointers_;
  DragScroll drag_;
  PinchZoom pinch_;
  std::optional<double> hoverX_;

  // The guide's notes in guide time over the next hour, arranged when the guide changes.
  SharedList<GuideNote> guideNotes_ = makeSharedList<GuideNote>();
  Watch guideArranging_;
  Watch heldRedraw_;
  Watch wakeOnChange_;
};

}  // namespace larkline
