#pragma once
// How far apart the playback stream's first sample (when it was heard) and the record stream's
// (when it was captured) lie, from timing snapshots of the two streams.
//
// Each snapshot says when the stream's first sample was, as the snapshot's time less the
// stream's time then. PipeWire's server stamps a snapshot with the moment it answers while
// the stream's position is the one of the graph's last cycle, so one snapshot alone is late by
// the time since that cycle: up to one graph buffer (5 to 43 ms). Two snapshots the server
// answered together are late alike, and their difference is right; snapshots of the two
// streams taken at different times are not. So only pairs answered together count (their
// stamps close), and the offset is the median of the pairs' differences. (PulseAudio's
// snapshots are consistent, and pairing them changes nothing.)
//
// Usage:
//   StreamOffset offset;
//   offset.observe(playSnapshot, captureSnapshot);  // after each request of both
//   if (const auto us = offset.microseconds()) probeStart = *us / 1e6;
#include <cstdint>
#include <optional>
#include <vector>

namespace larkline {

// One stream's timing snapshot, in microseconds of the server's clock.
struct TimingSnapshot {
  std::int64_t firstSample = 0;  // when the stream's first sample was heard or captured
  std::int64_t stamp = 0;        // when the server took the snapshot
};

// Snapshots whose stamps lie further apart than this were not answered together.
inline constexpr std::int64_t kPairedSnapshotsUs = 1000;

class StreamOffset {
 public:
  // A pair of the latest snapshots of both streams. Pairs not answered together, and a pair
  // seen before (no new answer since), are left out.
  void observe(const TimingSnapshot& playback, const TimingSnapshot& capture);
  // Median over the counted pairs of playback first sample less capture first sample; empty
  // before the first counted pair.
  std::optional<std::int64_t> microseconds() const;
  std::size_t pairs() const { return differences_.size(); }
  void clear();

 private:
  std::vector<std::int64_t> differences_;
  std::optional<TimingSnapshot> lastPlayback_;
  std::optional<TimingSnapshot> lastCapture_;
};

}  // namespace larkline
