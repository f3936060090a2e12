#pragma once
// The guide melody the window practises against: the file loaded, its transpose and its loop,
// as observable cells, and the path remembered as "lrk.guide" for the next start.
//
// Interface thread only. The store must outlive the session.
//
//   GuideSession guide(store, readAudio);      // reloads "lrk.guide" when that file exists
//   if (auto error = guide.open("/home/u/line.mid")) show(*error);
//   const GuideOpening opened = co_await guide.openInBackground("/home/u/teacher.flac");
//   guide.setTranspose(-2);
//   guide.setLoop({4, 12});  guide.setLoopOn(true);
//   const auto notes = guide.arranged(60);   // what to draw and score over the next minute
//
// An audio file is decoded and analysed by the reader given, which takes seconds for a long
// file: the window opens files in the background (reading() names the file meanwhile), and the
// latest open or remove wins over one still being read.
//
// The notes are read into memory: a file removed while loaded stays usable until it is
// removed here; at the next start the missing file is forgotten.
#include <QCoroTask>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/guide/audio_guide.h"
#include "core/guide/count_in.h"
#include "core/guide/guide_arrangement.h"
#include "core/guide/guide_note.h"
#include "core/lifetime/life_token.h"
#include "core/state/cell.h"
#include "core/state/key_value_store.h"

namespace larkline {

struct LoadedGuide {
  std::string path;                // absolute
  std::string name;                // the file's name, as shown
  std::vector<GuideNote> notes;    // as written in the file, in onset order
  std::vector<GuideMeter> meters;  // its tempo and time-signature changes (none for audio)
  std::size_t track = 0;           // 1-based track read (MIDI)
  std::size_t tracks = 0;
  std::vector<float> audio;  // an audio guide's sound, mono at audioRate Hz; empty for MIDI
  double audioRate = 0;
};

// Reads an audio file into a guide (see readAudioGuide); called on a worker thread, so it
// must not touch the interface. None: audio files are refused.
using AudioGuideReader = std::function<AudioGuide(const std::string& path)>;

// How a background open ended.
struct GuideOpening {
  enum class Outcome { Loaded, Refused, Replaced };
  Outcome outcome = Outcome::Loaded;
  std::string error;  // why it was refused
};

class GuideSession {
 public:
  // A remembered audio guide is read again in the background.
  explicit GuideSession(KeyValueStore& store, AudioGuideReader readAudio = {});
  GuideSession(const GuideSession&) = delete;
  GuideSession& operator=(const GuideSession&) = delete;

  // Loads the file (a Standard MIDI File, the track with most notes; or any audio file the
  // reader takes) and remembers its path, waiting for the analysis of an audio file. On failure
  // the guide loaded before stays, and the reason is returned ("cannot open …", "no notes",
  // "not a MIDI file" without a reader, …).
  std::optional<std::string> open(const std::string& path);
  // open() with the reading on a worker thread: the interface keeps running meanwhile. Replaced
  // (nothing changes) when another open or a remove came before it finished.
  QCoro::Task<GuideOpening> openInBackground(std::string path);
  // The file's name while a background open reads it; empty otherwise.
  const Cell<std::string>& reading() const { return reading_; }
  // Unloads the guide and forgets its path; transpose and loop return to none.
  void remove();

  // Refused (false, nothing changes) outside -12..+12.
  bool setTranspose(int semitones);
  // Refused with the reason when no guide is loaded or the range is empty, reversed or beyond
  // the guide; the loop's on/off switch is kept.
  std::optional<std::string> setLoop(const GuideRange& range);
  void setLoopOn(bool on);

  // None when no guide is loaded.
  const Cell<std::shared_ptr<const LoadedGuide>>& guide() const { return guide_; }
  const Cell<int>& transpose() const { return transpose_; }
  const Cell<std::optional<GuideRange>>& loop() const { return loop_; }  // the range, on or off
  const Cell<bool>& loopOn() const { return loopOn_; }

  // The notes as sung in guide time (transposed, the loop repeated) with an onset before
  // `untilSeconds`; empty when no guide is loaded. Subscribes the caller to the cells above.
  std::vector<GuideNote> arranged(double untilSeconds) const;

  // The input time of the guide's time 0 in the current take (0: the take's first sample,
  // until something plays the guide from another moment).
  const Cell<double>& startSeconds() const { return startSeconds_; }
  void setStartSeconds(double seconds) { startSeconds_.set(seconds); }
  GuideArrangement arrangement() const;
  // The bar counted in before the guide plays from its start (the loop's start when a loop is
  // on); the default bar when no guide is loaded.
  CountIn countIn() const;

 private:
  void adopt(std::shared_ptr<const LoadedGuide> guide);
  void remember(const std::string& path);
  QCoro::Task<> reloadInBackground(std::string path);

  KeyValueStore& store_;
  AudioGuideReader readAudio_;
  Cell<std::string> reading_;
  unsigned opens_ = 0;  // counts opens and removes, so that a slow read sees it was replaced
  Cell<std::shared_ptr<const LoadedGuide>> guide_;
  Cell<int> transpose_{0};
  Cell<std::optional<GuideRange>> loop_;
  Cell<bool> loopOn_{false};
  Cell<double> startSeconds_{0};
  LifeToken life_;  // a read finishing after the session is gone is dropped
};

// Reads a guide file into notes; the reason it cannot be read otherwise. MIDI files larger
// than a melody could sensibly be are refused before reading; other files go to readAudio.
// Any thread.
struct GuideFileResult {
  std::shared_ptr<const LoadedGuide> guide;
  std::string error;
};
GuideFileResult readGuideFile(const std::string& path, const AudioGuideReader& readAudio = {});

}  // namespace larkline
