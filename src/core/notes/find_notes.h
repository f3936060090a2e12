#pragma once
// The notes of a take or a file, by the chosen segmenter: the one entry point the tools and the
// window use, so that they find the same notes in the same frames.
//
// Pure function; any thread may call it.
//
//   const auto notes = findNotes(frames, {.samples = samples}, NoteSegmenter::Accurate);
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/export/note_segment.h"
#include "core/notes/level_onset.h"
#include "core/values/note_segmenter.h"
#include "core/values/pitch_frame.h"

namespace larkline {

std::optional<NoteSegmenter> noteSegmenterFromText(std::string_view text);  // "simple" / "accurate"
std::string_view noteSegmenterText(NoteSegmenter segmenter);

std::vector<NoteSegment> findNotes(std::span<const PitchFrame> frames, const NoteSignal& signal,
                                   NoteSegmenter segmenter);

}  // namespace larkline
