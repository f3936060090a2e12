#include "core/export/note_segmentation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "core/notation/pitch_math.h"

namespace larkline {

namespace {

// The run being collected: its first frame and the MIDI numbers of all its frames.
class RunCollector {
 public:
  RunCollector(std::span<const PitchFrame> frames, const SegmentationOptions& options,
               std::vector<NoteSegment>& notes)
      : frames_(frames), options_(options), notes_(notes) {}

  bool isOpen() const { return first_.has_value(); }

  void open(std::size_t index, double midi) {
    first_ = index;
    midis_.clear();
    midis_.push_back(midi);
  }

  void append(double midi) { midis_.push_back(midi); }

  // Ends the open run with frame `last` as its last frame and emits its note when the run is
  // long enough. Leaves no run open.
  void close(std::size_t last) {
    if (!first_ || midis_.empty()) {
      first_.reset();
      return;
    }
    const PitchFrame& start = frames_[*first_];
    const PitchFrame& end = frames_[last];
    first_.reset();
    const double duration = end.timestamp - start.timestamp;
    if (duration < options_.minNoteDuration) return;

    // The element at index floor(n / 2) of the sorted list: nth_element finds the same
    // value a full sort would put there.
    const auto middle = midis_.begin() + static_cast<std::ptrdiff_t>(midis_.size() / 2);
    std::nth_element(midis_.begin(), middle, midis_.end());
    const double median = *middle;

    notes_.push_back(NoteSegment{.startTime = start.timestamp,
                                 .endTime = end.timestamp,
                                 .pitchMidi = roundHalfUp(median),
                                 .pitchMidiFloat = median,
                                 .pitchHz = midiToHz(median),
                                 .duration = duration});
  }

 private:
  std::span<const PitchFrame> frames_;
  const SegmentationOptions& options_;
  std::vector<NoteSegment>& notes_;
  std::optional<std::size_t> first_;
  std::vector<double> midis_;  // reused from run to run; reordered by close()
};

}  // namespace

std::vector<NoteSegment> segmentNotes(std::span<const PitchFrame> frames,
                                      const SegmentationOptions& options) {
  std::vector<NoteSegment> notes;
  RunCollector run(frames, options, notes);
  double previous = 0;  // MIDI number of the previous voiced frame; valid while a run is open

  for (std::size_t i = 0; i < frames.size(); ++i) {
    const PitchFrame& frame = frames[i];
    if (!frame.voiced) {
      // i >= 1 whenever a run is open, so i - 1 is the run's last frame.
      if (run.isOpen()) run.close(i - 1);
      continue;
    }
    const double midi = hzToMidi(frame.hz);
    if (!run.isOpen()) {
      run.open(i, midi);
    } else if (std::fabs(midi - previous) > options.splitSemitoneThreshold) {
      run.close(i - 1);
      run.open(i, midi);
    } else {
      run.append(midi);
    }
    previous = midi;
  }
  if (run.isOpen()) run.close(frames.size() - 1);
  return notes;
}

}  // namespace larkline
