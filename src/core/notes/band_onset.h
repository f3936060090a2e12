#pragma once
// Where a legato note's sound begins, from its own partials: in a legato change the level
// often does not rise at all (the old note fades as the new one swells), and a slowly
// swelling voice or choir takes the pitch track 100 to 250 ms to follow, but the energy at the
// new note's harmonics rises from the moment it begins.
//
// Pure function; any thread may call it.
//
//   if (auto t = bandOnset(samples, 0.0, kSampleRateHz, oldHz, newHz, change - 0.3, change)) ...
//
// Every `stepSeconds` from `from` to `to`, the energy at the new note's harmonics is read in a
// Hann window of `windowSeconds`: harmonics up to `maxHz` that lie at least `clearanceHz` plus
// `clearanceShare` of their frequency from every harmonic of the old note, so that the old
// note's sound, vibrato and all, does not count. The onset is where that band's level last
// rose through `riseShare` of the way (in dB) from its quietest point before `to` to its level at
// `to`, and stayed above it; nothing when it rises less than `riseDb`, when no harmonic is clear of the
// old note's, or when the span lies outside the samples.
#include <optional>
#include <span>

namespace larkline {

struct BandOnsetOptions {
  double windowSeconds = 0.064;  // a Hann window this long tells 32 Hz apart
  double stepSeconds = 0.008;
  // The window's main lobe (two bins: 31 Hz) plus what a vibrato of +-50 cents sweeps (3 %).
  double clearanceHz = 31.0;
  double clearanceShare = 0.03;
  double maxHz = 4000.0;
  double riseDb = 6.0;
  // A slow swell (choir, pad, soft voice) is heard well before it is halfway up in dB. Read at
  // about a third of the rise, the legato onsets of three sets of rendered melodies lie
  // -8 / -2 / +12, -4 / +4 / +14 and -12 / 0 / +16 ms (quartiles) from the true ones, against
  // -4 / +2 / +18, 0 / +8 / +20 and -6 / +6 / +26 ms at halfway (bench/notes/note_errors);
  // shares from 0.3 to 0.42 gave the same note F1 within 0.01.
  double riseShare = 0.35;
};

std::optional<double> bandOnset(std::span<const float> samples, double startTime, double sampleRate,
                                double oldHz, double newHz, double from, double to,
                                const BandOnsetOptions& options = {});

}  // namespace larkline
