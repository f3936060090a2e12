// The pitch path decoder on clips it was not tuned on: synthetic sung melodies (harmonic tones
// under a vowel envelope, random notes with scoops into them and vibrato), each clean, in a
// reverberant room, in noise, and in both. For each clip: outlier frames, frame accuracy and
// voiced recall inside notes, without smoothing, with the live lag and with whole phrases;
// then the totals against what smoothing must keep.
//
//   build/release/bench/pitch/pitch_unseen_clips [SIGMA_CENTS LEAP_COST]   (default: the decoder's)
#include <cstdio>
#include <cstdlib>
#include <random>

#include "melody_posteriors.h"
#include "sung_tone.h"

using namespace larkline;
using namespace larkline::melodies;

namespace {

constexpr double kRate = 16000.0;
constexpr double kThreshold = 0.4;

struct Melody {
  std::vector<float> samples;
  std::vector<TrueNote> notes;
};

// Random notes of 0.25-0.7 s, some with a rest before them; each scoops up into its pitch from
// 50-200 cents below over 60 ms and sings a 5-6.5 Hz vibrato of 20-60 cents after 0.2 s.
Melody sungMelody(unsigned seed, double seconds) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  struct Sung {
    TrueNote note;
    double scoop, vibratoHz, vibratoCents;
  };
  std::vector<Sung> sung;
  int midi = 55 + static_cast<int>(uniform(random) * 12);
  for (double t = 0.3; t < seconds - 0.8;) {
    if (uniform(random) < 0.3) t += 0.05 + 0.2 * uniform(random);
    const double length = 0.25 + 0.45 * uniform(random);
    midi = std::clamp(midi + static_cast<int>(std::lround((uniform(random) - 0.5) * 10)), 45, 76);
    sung.push_back({{t, t + length, midi},
                    50 + 150 * uniform(random),
                    5 + 1.5 * uniform(random),
                    20 + 40 * uniform(random)});
    t += length;
  }
  const auto noteAt = [&](double t) -> const Sung* {
    for (const Sung& s : sung)
      if (t >= s.note.onset && t < s.note.offset) return &s;
    return nullptr;
  };
  double lastHz = testing::midiHz(midi);
  const auto pitchAt = [&](double t) {
    if (const Sung* s = noteAt(t)) {
      const double into = t - s->note.onset;
      double cents = -s->scoop * std::max(0.0, 1.0 - into / 0.06);
      if (into > 0.2) cents += s->vibratoCents * std::sin(2 * std::numbers::pi * s->vibratoHz * (into - 0.2));
      lastHz = testing::midiHz(s->note.midi + cents / 100.0);
    }
    return lastHz;
  };
  Melody m;
  m.samples = testing::sungTone(pitchAt, seconds, kRate);
  // Each note swells in over 30 ms and dies away over 40 ms; rests are silent.
  for (std::size_t n = 0; n < m.samples.size(); ++n) {
    const double t = static_cast<double>(n) / kRate;
    const Sung* s = noteAt(t);
    const double gain = s ? std::min({1.0, (t - s->note.onset) / 0.03, (s->note.offset - t) / 0.04}) : 0.0;
    m.samples[n] *= static_cast<float>(gain);
  }
  for (const Sung& s : sung) m.notes.push_back(s.note);
  return m;
}

// A room of ~0.5 s RT60: an impulse response of exponentially decaying white noise, mixed with
// the direct sound.
std::vector<float> reverberant(const std::vector<float>& dry, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  constexpr double kRt60 = 0.5;
  std::vector<double> response(static_cast<std::size_t>(0.6 * kRate));
  double energy = 0;
  for (std::size_t k = 0; k < response.size(); ++k) {
    response[k] = noise(random) * std::exp(-6.91 * (static_cast<double>(k) / kRate) / kRt60);
    energy += response[k] * response[k];
  }
  const double wet = 0.7 / std::sqrt(energy);
  std::vector<float> out(dry.size());
  for (std::size_t n = 0; n < dry.size(); ++n) {
    double v = dry[n];
    for (std::size_t k = 1; k < response.size() && k <= n; ++k) v += wet * response[k] * dry[n - k];
    out[n] = static_cast<float>(v);
  }
  return out;
}

// White noise 20 dB below the clip's mean power.
std::vector<float> noisy(std::vector<float> clip, unsigned seed) {
  double power = 0;
  for (const float v : clip) power += static_cast<double>(v) * v;
  power /= static_cast<double>(clip.size());
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, std::sqrt(power / 100.0));
  for (float& v : clip) v += static_cast<float>(noise(random));
  return clip;
}

// Accuracy over the frames inside notes that `reference` voices too: how a decoding does on the
// frames both count, without the frames its voicing hysteresis adds (scoops, note ends).
double accuracyWhereVoiced(const std::vector<PitchFrame>& frames, const std::vector<PitchFrame>& reference,
                           const std::vector<TrueNote>& notes) {
  std::size_t voiced = 0, right = 0;
  for (std::size_t i = 0; i < frames.size() && i < reference.size(); ++i) {
    if (!frames[i].voiced || !reference[i].voiced) continue;
    for (const auto& n : notes) {
      if (frames[i].timestamp < n.onset || frames[i].timestamp > n.offset) continue;
      ++voiced;
      right += std::abs(midiOf(frames[i].hz) - n.midi) <= 0.5 ? 1 : 0;
      break;
    }
  }
  return voiced ? static_cast<double>(right) / static_cast<double>(voiced) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  PitchPathOptions base{.confidenceThreshold = kThreshold};
  if (argc == 3) {
    base.sigmaCents = std::atof(argv[1]);
    base.leapCost = std::atof(argv[2]);
  }
  std::printf("sigma %.0f cents, max step %.0f cents, leap cost %.1f\n", base.sigmaCents, base.maxStepCents,
              base.leapCost);
  // In brackets: accuracy over the frames the raw path voices too.
  std::printf("%-18s | %-22s | %-30s | %-30s\n", "clip", "raw: out acc rec", "lag 4: out acc rec (acc)",
              "whole: out acc rec (acc)");
  std::size_t rawOut = 0, liveOut = 0, wholeOut = 0;
  double worstAccDrop = -1, worstRecallDrop = -1;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const Melody clean = sungMelody(seed, 8.0);
    const std::vector<float> room = reverberant(clean.samples, seed + 100);
    const struct {
      const char* name;
      std::vector<float> samples;
    } takes[] = {{"clean", clean.samples},
                 {"reverb", room},
                 {"noise", noisy(clean.samples, seed + 200)},
                 {"reverb+noise", noisy(room, seed + 300)}};
    for (const auto& take : takes) {
      const std::string name = "s" + std::to_string(seed) + " " + take.name;
      const MelodyPosteriors m = analyseSamples(name, take.samples, clean.notes, kThreshold);
      PitchPathOptions options = base;
      options.lagFrames = 4;
      const TrackScore raw = scoreTrack(m.frames, m.notes);
      const std::vector<PitchFrame> liveFrames = decodeMelody(m, options);
      const TrackScore live = scoreTrack(liveFrames, m.notes);
      options.lagFrames = kWholePhraseLag;
      const std::vector<PitchFrame> wholeFrames = decodeMelody(m, options);
      const TrackScore whole = scoreTrack(wholeFrames, m.notes);
      std::printf("%-18s | %3zu %.3f %.3f        | %3zu %.3f %.3f (%.3f) | %3zu %.3f %.3f (%.3f)\n",
                  name.c_str(), raw.outliers, raw.accuracy, raw.voicedRecall, live.outliers, live.accuracy,
                  live.voicedRecall, accuracyWhereVoiced(liveFrames, m.frames, m.notes), whole.outliers,
                  whole.accuracy, whole.voicedRecall, accuracyWhereVoiced(wholeFrames, m.frames, m.notes));
      rawOut += raw.outliers;
      liveOut += live.outliers;
      wholeOut += whole.outliers;
      for (const TrackScore& s : {live, whole}) {
        worstAccDrop = std::max(worstAccDrop, raw.accuracy - s.accuracy);
        worstRecallDrop = std::max(worstRecallDrop, raw.voicedRecall - s.voicedRecall);
      }
    }
  }
  const auto drop = [&](std::size_t smoothed) {
    return rawOut ? 1.0 - static_cast<double>(smoothed) / static_cast<double>(rawOut) : 1.0;
  };
  std::printf("outliers: raw %zu, lag 4 %zu (%.0f %% fewer), whole %zu (%.0f %% fewer); must drop >= 80 %%\n",
              rawOut, liveOut, 100 * drop(liveOut), wholeOut, 100 * drop(wholeOut));
  std::printf("largest accuracy drop %.4f (must be <= 0.005), largest recall drop %.4f (must be <= 0.01)\n",
              worstAccDrop, worstRecallDrop);
  const bool holds =
      drop(liveOut) >= 0.8 && drop(wholeOut) >= 0.8 && worstAccDrop <= 0.005 && worstRecallDrop <= 0.01;
  std::printf("%s\n", holds ? "holds" : "DOES NOT HOLD");
  return holds ? 0 : 1;
}
