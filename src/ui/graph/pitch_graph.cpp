#include "ui/graph/pitch_graph.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "control/guide/guide_scoring.h"
#include "control/guide/guide_session.h"
#include "control/log/log.h"
#include "core/graph/graph_geometry.h"
#include "core/state/app_state.h"
#include "core/timeline/frame_history.h"
#include "core/timeline/reference_presses.h"
#include "core/timeline/view_window.h"
#include "ui/graph/graph_renderer.h"
#include "ui/graph/guide_bars.h"
#include "ui/graph/qt_graph_painter.h"

namespace larkline {

namespace {
// How far ahead the guide is arranged; a loop repeats at most this long in one take.
constexpr double kGuideHorizonSeconds = 3600;
}  // namespace

namespace {

constexpr double kPressSeconds = 60;                   // a strip press lasts while held, at most this long
constexpr double kWheelPixelsPerStep = 100.0 / 120.0;  // one notch (120 eighths of a degree) = 100 px
constexpr double kMinPinchPixels = 1;                  // pointers closer than this do not pinch
constexpr double kDefaultRefreshHz = 60;

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

PitchGraph::PitchGraph(PitchGraphPorts ports, QWidget* parent) : QWidget(parent), ports_(ports) {
  setObjectName("pitch-graph");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  resizeGraph();
  setCursor(Qt::OpenHandCursor);

  // Polls twice per display refresh at first; each tick then sets the next at the time the
  // next picture is due (awaitNextPicture). The frame clock decides which ticks draw.
  const QScreen* shownOn = screen();
  setDisplayRefreshRate(shownOn != nullptr ? shownOn->refreshRate() : 0);
  refreshTimer_.setTimerType(Qt::PreciseTimer);
  connect(&refreshTimer_, &QTimer::timeout, this,
          [this] { animationFrame(static_cast<double>(sinceStart_.nsecsElapsed()) / 1e6); });
  sinceStart_.start();
  refreshTimer_.start();

  AppState& state = ports_.state;
  if (ports_.guide != nullptr) {
    guideArranging_ = watch([this] {
      guideNotes_ = makeSharedList(ports_.guide->arranged(kGuideHorizonSeconds));
      untracked([this] { wake(); });
    });
  }
  // While HOLD is on the loop draws nothing, so changes of what the picture shows redraw here.
  heldRedraw_ = watch([this, &state] {
    state.namingSystem.get();
    state.lang().get();
    state.viewLowerMidi.get();
    state.viewUpperMidi.get();
    state.historySeconds.get();
    state.latencyMs().get();
    if (ports_.guide != nullptr) ports_.guide->startSeconds().get();
    if (state.held.get()) untracked([this] { drawGraph(); });
  });
  // The loop sleeps while nothing moves; any change of what it draws wakes it.
  wakeOnChange_ = watch([this, &state] {
    state.frames.get();
    state.presses.get();
    if (ports_.notes != nullptr) ports_.notes->get();
    state.namingSystem.get();
    state.lang().get();
    state.viewLowerMidi.get();
    state.viewUpperMidi.get();
    state.historySeconds.get();
    state.held.get();
    state.fps().get();
    state.latencyMs().get();
    if (ports_.guide != nullptr) ports_.guide->startSeconds().get();
    untracked([this] { wake(); });
  });
}

PitchGraph::~PitchGraph() {
  heldRedraw_.reset();
  wakeOnChange_.reset();
  // Keys still held would otherwise sound on without a key.
  for (auto& [id, record] : keys_.records) {
    if (record.tone) ports_.tones.releaseTone(*record.tone);
    ports_.presses.endPress(record.pressId);
  }
  keys_.records.clear();
}

void PitchGraph::drawGraph() {
  // Moved to a screen with another pixel ratio: the surface follows before it is drawn on.
  if (surface_.devicePixelRatio() != pixelRatio()) allocateSurface();
  const AppState& state = ports_.state;
  const SharedList<PitchFrame> frames = state.frames.peek();
  const SharedList<ReferencePress> presses = state.presses.peek();
  const SharedList<NoteReportRow> notes = takeNotes();
  GraphScene scene{
      .geometry = {.width = cssWidth_,
                   .height = cssHeight_,
                   .lower = state.viewLowerMidi.peek(),
                   .upper = state.viewUpperMidi.peek(),
                   .seconds = state.historySeconds.peek(),
                   .anchorTime = anchorTime(*frames)},
      .frames = *frames,
      .presses = *presses,
      .notes = *notes,
      .naming = state.namingSystem.peek(),
      .language = state.lang().peek(),
      .hoverX = hoverX_,
  };
  // The visible part of the guide, moved into input time.
  std::vector<GuideNote> guide;
  if (!guideNotes_->empty()) {
    const double shift = guideShift();
    scene.guideNow = timeAnchor(*frames, frames->empty() ? ports_.history.displayTime() : 0);
    const double left = scene.geometry.leftTime() - shift;
    const double right = scene.geometry.anchorTime - shift;
    for (const GuideNote& note : *guideNotes_) {
      if (note.onset > right) break;
      if (note.offset < left) continue;
      guide.push_back({.onset = note.onset + shift, .offset = note.offset + shift, .midi = note.midi});
    }
    scene.guide = guide;
    // The notes were arranged with this loop (GuideSession::arranged), so its passes begin at
    // the guide's time 0.
    const std::optional<GuideRange> loop = ports_.guide->loop().peek();
    if (loop && ports_.guide->loopOn().peek())
      scene.guideLoop = GuideLoopMarks{shift, loop->end - loop->start};
  }
  // The picture covers the whole surface; clearing it first would cost a pass over every pixel.
  const bool hasPicture = graphHasPicture(scene);
  if (!hasPicture) surface_.fill(Qt::transparent);
  TouchedTiles touched(surface_.size());
  {
    QPainter painter(&surface_);
    QtGraphPainter graphPainter(painter, &stillLayers_, &touched);
    larkline::drawGraph(graphPainter, scene);
  }
  const PictureInputs inputs = pictureInputs();
  // The still layers are drawn from the background alone: over the same one as the picture
  // before, only what either picture drew besides them can differ, and only that goes on
  // screen (a copy into the window's backing store costs as much as a third of a picture).
  const bool sameStill = hasPicture && drawnInputs_ && drawnInputs_->background == inputs.background &&
                         drawnInputs_->ratio == inputs.ratio && !surfaceReplaced_;
  const QRegion touchedNow = touched.region();
  if (sameStill) {
    update(widgetPixels(touchedNow | touchedBefore_));
  } else {
    update();
  }
  touchedBefore_ = touchedNow;
  surfaceReplaced_ = false;
  drawnInputs_ = inputs;
  ++pictures_;
}

QRegion PitchGraph::widgetPixels(const QRegion& devicePixels) const {
  const double ratio = surface_.devicePixelRatio();
  QRegion widget;
  for (const QRect& rect : devicePixels) {
    widget += QRectF(rect.x() / ratio, rect.y() / ratio, rect.width() / ratio, rect.height() / ratio)
                  .toAlignedRect();
  }
  return widget;
}

PitchGraph::PictureInputs PitchGraph::pictureInputs() const {
  const AppState& state = ports_.state;
  const SharedList<PitchFrame> frames = state.frames.peek();
  return {.frames = frames.get(),
          .presses = state.presses.peek().get(),
          .notes = takeNotes().get(),
          .guide = guideNotes_.get(),
          .guideShift = guideShift(),
          .background = {.width = cssWidth_,
                         .height = cssHeight_,
                         .lower = state.viewLowerMidi.peek(),
                         .upper = state.viewUpperMidi.peek(),
                         .seconds = state.historySeconds.peek(),
                         .naming = state.namingSystem.peek(),
                         .language = state.lang().peek()},
          .anchorTime = anchorTime(*frames),
          .hoverX = hoverX_,
          .ratio = pixelRatio()};
}

SharedList<NoteReportRow> PitchGraph::takeNotes() const {
  return ports_.notes != nullptr ? ports_.notes->peek() : noNotes_;
}

double PitchGraph::anchorTime(const std::vector<PitchFrame>& frames) const {
  const double newest = timeAnchor(frames, frames.empty() ? ports_.history.displayTime() : 0);
  if (guideNotes_->empty()) return newest;
  return newest + guideLeadSeconds(ports_.state.historySeconds.peek());
}

double PitchGraph::guideShift() const {
  if (ports_.guide == nullptr) return 0;
  const double latency =
      ports_.scoring != nullptr ? ports_.scoring->latencySeconds() : ports_.state.latencyMs().peek() / 1000.0;
  return ports_.guide->startSeconds().peek() + latency;
}

bool PitchGraph::onScreen() const {
  const QWidget* top = window();
  return isVisible() && !(top->windowState() & Qt::WindowMinimized);
}

void PitchGraph::wake() {
  if (refreshWanted_ && !refreshTimer_.isActive() && onScreen()) refreshTimer_.start();
}

void PitchGraph::returnToScreen() {
  // Back on screen after the loop slept: what changed meanwhile is drawn before the first
  // paint, so the picture from before never shows. HOLD keeps its picture.
  if (onScreen() && !ports_.state.held.peek() && drawnInputs_ != pictureInputs()) drawGraph();
  // The loop restarts once the state has settled.
  QTimer::singleShot(0, this, [this] { wake(); });
}

double PitchGraph::pixelRatio() const { return devicePixelRatioF() > 0 ? devicePixelRatioF() : 1; }

void PitchGraph::resizeGraph() {
  cssWidth_ = width();
  cssHeight_ = height();
  allocateSurface();
  drawGraph();
}

void PitchGraph::allocateSurface() {
  const double ratio = pixelRatio();
  const int surfaceWidth = std::max(1, static_cast<int>(std::floor(cssWidth_ * ratio)));
  const int surfaceHeight = std::max(1, static_cast<int>(std::floor(cssHeight_ * ratio)));
  surface_ = QImage(surfaceWidth, surfaceHeight, QImage::Format_ARGB32_Premultiplied);
  surfaceReplaced_ = true;  // its first picture goes on screen whole
  // The painter then draws in CSS pixels, scaled by the ratio.
  surface_.setDevicePixelRatio(ratio);
}

void PitchGraph::setDisplayRefreshRate(double hz) {
  refreshHz_ = hz > 0 ? hz : kDefaultRefreshHz;
  refreshTimer_.setInterval(std::max(1, static_cast<int>(std::floor(1000.0 / refreshHz_ / 2))));
}

void PitchGraph::animationFrame(double nowMs) {
  // No more pictures than the display can show.
  // Hidden or minimised, nobody sees a picture; showing the window again wakes the loop.
  if (!onScreen()) {
    refreshTimer_.stop();
    return;
  }
  const double rate = std::min(static_cast<double>(ports_.state.fps().peek()), refreshHz_);
  if (!frameClock_.due(nowMs, rate)) {
    awaitNextPicture(nowMs, rate);
    return;
  }
  // HOLD draws its changes at once (heldRedraw_, setHover); an unchanged picture is not drawn
  // again. Either way the loop sleeps until a change wakes it.
  if (ports_.state.held.peek() || drawnInputs_ == pictureInputs()) {
    refreshTimer_.stop();
    return;
  }
  drawGraph();
  if (ports_.state.following.peek()) followStep();
  awaitNextPicture(nowMs, rate);
}

void PitchGraph::awaitNextPicture(double nowMs, double rate) {
  // One wake-up per picture, at its due time, rather than polls at twice the display's rate:
  // each wake-up of the interface thread costs, even when it draws nothing. A tick early by
  // rounding finds the picture not yet due and waits the rest.
  if (!refreshTimer_.isActive()) return;
  const double dueInMs = frameClock_.lastDrawTime() + 1000.0 / rate - nowMs;
  // Less a rounding error of the grid's arithmetic, which would otherwise add a whole ms.
  const int interval = std::max(1, static_cast<int>(std::ceil(dueInMs - 1e-6)));
  if (interval != refreshTimer_.interval()) refreshTimer_.setInterval(interval);
}

void PitchGraph::setRefreshTimerActive(bool active) {
  refreshWanted_ = active;
  if (active) {
    refreshTimer_.start();
  } else {
    refreshTimer_.stop();
  }
}

void PitchGraph::followStep() {
  if (!dragPointers_.empty()) return;  // a drag or pinch has the range
  const AppState& state = ports_.state;
  const SharedList<PitchFrame> frames = state.frames.peek();
  if (const auto shift = followShift(*frames, state.viewLowerMidi.peek(), state.viewUpperMidi.peek())) {
    ports_.view.scrollPitch(*shift);
  }
}

int PitchGraph::keyAt(double y) const {
  return pointerKey(y, 0, cssHeight_, ports_.state.viewLowerMidi.peek(), ports_.state.viewUpperMidi.peek());
}

void PitchGraph::requestTone(PointerId id, KeyPointer& record, bool reportFailure) {
  const std::uint64_t request = keys_.nextRequest++;
  record.request = request;
  ToneStarter& tones = ports_.tones;
  tones.startTone(record.midi, [this, life = life_.watch(), id, request, &tones, reportFailure](
                                   std::optional<ToneVoice> voice, const std::string& error) {
    if (!voice) {
      if (reportFailure) logWarning("startTone", error);
      return;
    }
    // Attach only to the record that asked for it, unchanged since; else no key holds it.
    if (life.alive()) {
      const auto it = keys_.records.find(id);
      if (it != keys_.records.end() && it->second.request == request) {
        it->second.tone = voice;
        return;
      }
    }
    tones.releaseTone(*voice);
  });
}

void PitchGraph::pointerDown(PointerId id, QPointF position, bool isTouch) {
  (void)isTouch;
  if (isOnKeyboardStrip(position.x())) {
    if (keys_.records.contains(id)) return;  // already down
    const int midi = keyAt(position.y());
    KeyPointer record{
        .tone = std::nullopt, .midi = midi, .pressId = ports_.presses.addPress(midi, kPressSeconds)};
    auto& stored = keys_.records[id] = record;
    requestTone(id, stored, /*reportFailure=*/true);
    return;
  }
  dragPointers_[id] = position;
  if (dragPointers_.size() == 1) {
    drag_.reset();
    setCursor(Qt::ClosedHandCursor);
  } else if (dragPointers_.size() == 2) {
    pinch_.begin(distance(dragPointers_.begin()->second, std::next(dragPointers_.begin())->second));
    drag_.reset();
  }
}

void PitchGraph::pointerMove(PointerId id, QPointF position) {
  if (const auto it = keys_.records.find(id); it != keys_.records.end()) {
    KeyPointer& record = it->second;
    const int midi = keyAt(position.y());
    if (midi == record.midi) return;
    if (record.tone) ports_.tones.releaseTone(*record.tone);
    ports_.presses.endPress(record.pressId);
    record.midi = midi;
    record.tone.reset();
    record.pressId = ports_.presses.addPress(midi, kPressSeconds);
    requestTone(id, record, /*reportFailure=*/false);
    return;
  }
  if (dragPointers_.size() < 2) setHover(position.x());
  const auto drag = dragPointers_.find(id);
  if (drag == dragPointers_.end()) return;
  const QPointF previous = drag->second;
  drag->second = position;
  const AppState& state = ports_.state;
  const double lower = state.viewLowerMidi.peek();
  const double upper = state.viewUpperMidi.peek();
  if (dragPointers_.size() == 1) {
    // Moving down raises the window, so the picture follows the pointer.
    const int whole = drag_.move(dragSemitones(position.y() - previous.y(), cssHeight_, lower, upper));
    if (whole != 0) ports_.view.scrollPitch(whole);
  } else if (dragPointers_.size() == 2) {
    const QPointF a = dragPointers_.begin()->second;
    const QPointF b = std::next(dragPointers_.begin())->second;
    if (const auto ratio = pinch_.step(distance(a, b))) {
      const double midY = (a.y() + b.y()) / 2;
      ports_.view.zoomPitch(*ratio, pointerPitch(midY, 0, cssHeight_, lower, upper));
      ports_.view.zoomTime(*ratio);
    }
  }
}

void PitchGraph::pointerUp(PointerId id, bool isTouch) {
  if (const auto it = keys_.records.find(id); it != keys_.records.end()) {
    if (it->second.tone) ports_.tones.releaseTone(*it->second.tone);
    ports_.presses.endPress(it->second.pressId);
    keys_.records.erase(it);
    return;
  }
  dragPointers_.erase(id);
  if (dragPointers_.empty()) {
    setCursor(Qt::OpenHandCursor);
    pinch_.end();
    drag_.reset();
  } else if (dragPointers_.size() == 1) {
    pinch_.end();
    drag_.reset();
  }
  if (isTouch) setHover(std::nullopt);
}

void PitchGraph::pointerLeave() { setHover(std::nullopt); }

void PitchGraph::setHover(std::optional<double> x) {
  if (hoverX_ == x) return;
  hoverX_ = x;
  wake();
  // The loop shows the change at its next picture; while HOLD stops the loop, show it now.
  if (ports_.state.held.peek()) drawGraph();
}

void PitchGraph::wheel(double deltaY, double y, bool shift) {
  const double factor = wheelZoomFactor(deltaY);
  if (shift) {
    ports_.view.zoomTime(factor);
    return;
  }
  const AppState& state = ports_.state;
  ports_.view.zoomPitch(
      factor, pointerPitch(y, 0, cssHeight_, state.viewLowerMidi.peek(), state.viewUpperMidi.peek()));
}

void PitchGraph::paintEvent(QPaintEvent* event) {
  if (surface_.devicePixelRatio() != pixelRatio()) drawGraph();
  QPainter painter(this);
  // Blended even though the picture is opaque: the raster engine's plain blend of an opaque
  // image is a row copy, while its Source mode went through a slower threaded path here.
  // One rectangle at a time: clipped to a region of many, the image goes the same slow way.
  for (const QRect& rect : event->region()) {
    painter.setClipRect(rect);
    painter.drawImage(QPointF(0, 0), surface_);
  }
}

void PitchGraph::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  resizeGraph();
}

void PitchGraph::wheelEvent(QWheelEvent* event) {
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  // Pixel distances where the device gives them (touchpads), else notches as 100 px. Some
  // platforms turn a Shift+wheel into a horizontal turn.
  QPoint pixels = event->pixelDelta();
  QPoint angle = event->angleDelta();
  double up = !pixels.isNull() ? pixels.y() : angle.y() * kWheelPixelsPerStep;
  if (up == 0 && shift) up = !pixels.isNull() ? pixels.x() : angle.x() * kWheelPixelsPerStep;
  if (up != 0) wheel(-up, event->position().y(), shift);
  event->accept();
}

void PitchGraph::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->source() != Qt::MouseEventNotSynthesized) return;  // touch comes as touch events
  if (event->button() != Qt::LeftButton) return;                // other buttons do nothing
  pointerDown(kMousePointer, event->position(), false);
}

void PitchGraph::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (event->source() != Qt::MouseEventNotSynthesized) return;
  pointerMove(kMousePointer, event->position());
}

void PitchGraph::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->source() != Qt::MouseEventNotSynthesized) return;
  if (event->button() != Qt::LeftButton) return;
  pointerUp(kMousePointer, false);
}

void PitchGraph::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  pointerLeave();
}

bool PitchGraph::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      handleTouch(static_cast<QTouchEvent*>(event));
      return true;
    case QEvent::TouchCancel:
      // The platform took the touches back; the event need not list them.
      event->accept();
      cancelPointers(PointerKind::Touch);
      return true;
    case QEvent::Show:
      // Follows the window's minimising from now on; it may have been reparented.
      if (watchedWindow_ != window()) {
        if (watchedWindow_ != nullptr) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        if (watchedWindow_ != this) watchedWindow_->installEventFilter(this);
      }
      returnToScreen();
      break;
    case QEvent::WindowStateChange:
      returnToScreen();
      break;
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
    case QEvent::Hide:
      // The release will never come here: another window has the pointer, or we are gone.
      cancelPointers(PointerKind::Any);
      break;
    case QEvent::FocusOut:
      if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
        cancelPointers(PointerKind::Any);
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

bool PitchGraph::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ &&
      (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show))
    returnToScreen();
  return QWidget::eventFilter(watched, event);
}

void PitchGraph::cancelPointers(PointerKind kind) {
  std::vector<PointerId> held;
  for (const auto& [id, record] : keys_.records) held.push_back(id);
  for (const auto& [id, position] : dragPointers_) held.push_back(id);
  for (const PointerId id : held) {
    const bool isTouch = id != kMousePointer;
    if (kind == PointerKind::Any || isTouch) pointerUp(id, isTouch);
  }
}

void PitchGraph::handleTouch(QTouchEvent* event) {
  event->accept();
  for (const QEventPoint& point : event->points()) {
    const PointerId id = point.id();
    switch (point.state()) {
      case QEventPoint::State::Pressed:
        pointerDown(id, point.position(), true);
        break;
      case QEventPoint::State::Updated:
        pointerMove(id, point.position());
        break;
      case QEventPoint::State::Released:
        pointerUp(id, true);
        break;
      default:
        break;
    }
  }
}

}  // namespace larkline
