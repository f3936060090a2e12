// Compares the two acoustic echo cancellers Debian offers on the same synthetic room: a far end
// (what the speaker plays) comes back into the microphone 60 ms later, summed with a singer.
// For each canceller it prints, per scene:
//   echo_db    how much lower the far end's echo is in the output than in the microphone, from
//              2 s on (for the tone: its level at its own frequency; for a backing track: the
//              power of output minus singer against microphone minus singer)
//   echo_only_db  the same with no singer (the echo alone)
//   near_db    singer against what else the output holds while both sound (higher is better)
//   alone_db   singer against the change the canceller makes with no far end at all
//   lag_ms     where the output best matches the singer (the canceller's own delay)
//   cpu_pct    processing time per second of audio, in percent of one core
// The canceller also holds one 10 ms block before it can run, which the capture adds on top.
//
//   build/release/bench/echo/echo_compare [/path/to/melodies]
#include <sndfile.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr int kBlock = kRate / 100;  // 10 ms
constexpr int kEchoDelay = kRate * 60 / 1000;
constexpr float kCoupling = 0.7f;  // a speaker right beside the microphone
constexpr int kSettle = 2 * kRate;

std::vector<float> readClip(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path);
  std::vector<float> samples(static_cast<std::size_t>(info.frames));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  if (info.samplerate != kRate || info.channels != 1) throw std::runtime_error(path + " is not 16 kHz mono");
  return samples;
}

// One canceller under test: consumes the far end and the microphone one block at a time.
struct Canceller {
  std::function<void(const float* far, const float* mic, float* out)> process;
};

Canceller makeWebrtc(
    bool mobile, bool reportDelay,
    webrtc::EchoCancellation::SuppressionLevel level = webrtc::EchoCancellation::kHighSuppression) {
  webrtc::Config config;
  // webrtc's Config takes ownership of plain pointers.
  config.Set<webrtc::ExtendedFilter>(std::make_unique<webrtc::ExtendedFilter>(true).release());
  config.Set<webrtc::DelayAgnostic>(std::make_unique<webrtc::DelayAgnostic>(!reportDelay).release());
  std::shared_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
  apm->high_pass_filter()->Enable(false);
  apm->noise_suppression()->Enable(false);
  apm->gain_control()->Enable(false);
  apm->voice_detection()->Enable(false);
  apm->level_estimator()->Enable(false);
  if (mobile) {
    apm->echo_control_mobile()->Enable(true);
    apm->echo_control_mobile()->set_routing_mode(webrtc::EchoControlMobile::kLoudSpeakerphone);
  } else {
    apm->echo_cancellation()->Enable(true);
    apm->echo_cancellation()->enable_drift_compensation(false);
    apm->echo_cancellation()->set_suppression_level(level);
  }
  const webrtc::StreamConfig stream(kRate, 1);
  const int delay = reportDelay ? 60 : 0;
  return {[apm, stream, delay](const float* far, const float* mic, float* out) {
    const float* farChannels[] = {far};
    std::vector<float> farCopy(far, far + kBlock);
    float* farOut[] = {farCopy.data()};
    apm->ProcessReverseStream(farChannels, stream, stream, farOut);
    apm->set_stream_delay_ms(delay);
    const float* micChannels[] = {mic};
    float* outChannels[] = {out};
    apm->ProcessStream(micChannels, stream, stream, outChannels);
  }};
}

Canceller makeSpeex(int tailMs, bool residual) {
  const int tail = kRate * tailMs / 1000;
  std::shared_ptr<SpeexEchoState> echo(speex_echo_state_init(kBlock, tail), speex_echo_state_destroy);
  int rate = kRate;
  speex_echo_ctl(echo.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  std::shared_ptr<SpeexPreprocessState> pre;
  if (residual) {
    pre.reset(speex_preprocess_state_init(kBlock, kRate), speex_preprocess_state_destroy);
    int off = 0;
    speex_preprocess_ctl(pre.get(), SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(pre.get(), SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(pre.get(), SPEEX_PREPROCESS_SET_VAD, &off);
    speex_preprocess_ctl(pre.get(), SPEEX_PREPROCESS_SET_DEREVERB, &off);
    speex_preprocess_ctl(pre.get(), SPEEX_PREPROCESS_SET_ECHO_STATE, echo.get());
  }
  // speex works on 16-bit samples.
  auto toShort = [](const float* in, spx_int16_t* out) {
    for (int i = 0; i < kBlock; ++i)
      out[i] =
          static_cast<spx_int16_t>(std::lround(std::clamp(in[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
  };
  // The far end is delayed by the echo path before the canceller sees it aligned; speex needs
  // the two in step, so it is given the far end as it enters the room and must model the delay.
  return {[echo, pre, toShort](const float* far, const float* mic, float* out) {
    spx_int16_t f[kBlock], m[kBlock], o[kBlock];
    toShort(far, f);
    toShort(mic, m);
    speex_echo_cancellation(echo.get(), m, f, o);
    if (pre) speex_preprocess_run(pre.get(), o);
    for (int i = 0; i < kBlock; ++i) out[i] = static_cast<float>(o[i]) / 32768.0f;
  }};
}

struct Scene {
  const char* name;
  std::vector<float> far;   // what the speaker plays
  std::vector<float> near;  // the singer
  double toneHz = 0.0;      // a pure tone far end: measured at this frequency
};

double power(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum / static_cast<double>(std::max<std::size_t>(1, to - from));
}

double tonePower(const std::vector<float>& x, std::size_t from, std::size_t to, double hz) {
  // Goertzel over 1 s windows; the tone stays put, so its bin holds its power.
  double total = 0.0;
  int windows = 0;
  for (std::size_t start = from; start + kRate <= to; start += kRate) {
    const double w = 2.0 * std::numbers::pi * hz / kRate;
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = start; i < start + kRate; ++i) {
      const double s = x[i] + 2.0 * std::cos(w) * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    total += s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    ++windows;
  }
  return total / std::max(1, windows);
}

// Capped: an output of pure zeros would otherwise read as an infinite suppression.
double db(double num, double den) {
  return std::clamp(10.0 * std::log10((num + 1e-12) / (den + 1e-12)), -99.0, 99.0);
}

struct Run {
  std::vector<float> out;
  double seconds = 0.0;
};

Run run(const std::function<Canceller()>& make, const std::vector<float>& far,
        const std::vector<float>& mic) {
  Canceller canceller = make();
  Run result;
  result.out.assign(mic.size(), 0.0f);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i + kBlock <= mic.size(); i += kBlock)
    canceller.process(far.data() + i, mic.data() + i, result.out.data() + i);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

int bestLag(const std::vector<float>& out, const std::vector<float>& near) {
  int best = 0;
  double bestScore = -1e30;
  for (int lag = 0; lag <= kRate / 20; ++lag) {
    double score = 0.0;
    for (std::size_t i = 0; i + lag < out.size() && i < near.size(); ++i) score += out[i + lag] * near[i];
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

void measure(const char* label, const std::function<Canceller()>& make, const Scene& scene) {
  const std::size_t n = scene.near.size();
  std::vector<float> echo(n, 0.0f), mic(n);
  for (std::size_t i = kEchoDelay; i < n; ++i) echo[i] = kCoupling * scene.far[i - kEchoDelay];
  for (std::size_t i = 0; i < n; ++i) mic[i] = echo[i] + scene.near[i];

  const Run both = run(make, scene.far, mic);
  const std::vector<float> silence(n, 0.0f);
  const Run alone = run(make, silence, scene.near);
  const std::size_t end = n - n % kBlock;

  // Compared where the output lines up with the singer, past the canceller's own delay.
  const int lag = bestLag(alone.out, scene.near);
  std::vector<float> residual(n, 0.0f), change(n, 0.0f), echoAlone(n, 0.0f);
  for (std::size_t i = 0; i + lag < n; ++i) {
    residual[i] = both.out[i + lag] - scene.near[i];
    change[i] = alone.out[i + lag] - scene.near[i];
  }
  const Run echoOnly = run(make, scene.far, echo);
  for (std::size_t i = 0; i + lag < n; ++i) echoAlone[i] = echoOnly.out[i + lag];
  const std::size_t last = end - static_cast<std::size_t>(lag);
  const double echoDb = scene.toneHz > 0.0 ? db(tonePower(mic, kSettle, last, scene.toneHz),
                                                tonePower(residual, kSettle, last, scene.toneHz))
                                           : db(power(echo, kSettle, last), power(residual, kSettle, last));
  const double echoOnlyDb = db(power(echo, kSettle, last), power(echoAlone, kSettle, last));
  const double nearDb = db(power(scene.near, kSettle, last), power(residual, kSettle, last));
  const double aloneDb = db(power(scene.near, 0, last), power(change, 0, last));
  const double lagMs = 1000.0 * lag / kRate;
  const double audioSeconds = static_cast<double>(n) / kRate;
  const double cpu = 100.0 * (both.seconds / audioSeconds);
  std::printf(
      "%-22s %-8s echo_db %6.1f  echo_only_db %6.1f  near_db %6.1f  alone_db %6.1f  lag_ms %4.1f  cpu_pct "
      "%5.2f\n",
      label, scene.name, echoDb, echoOnlyDb, nearDb, aloneDb, lagMs, cpu);
}

}  // namespace

int main(int argc, char** argv) try {
  const std::string dir = argc > 1 ? argv[1] : LARKLINE_SHARED_DIR "/testdata/melodies";
  const std::vector<float> flute = readClip(dir + "/flute.wav");
  const std::vector<float> choir = readClip(dir + "/choir_aahs.wav");
  const std::vector<float> voice = readClip(dir + "/voice_oohs.wav");

  // A loud reference tone (a keyboard press played back through the speaker) over a singer.
  constexpr double kToneHz = 1108.73;  // C#6: above the flute's notes, between their harmonics
  Scene tone{"tone", std::vector<float>(flute.size()), flute, kToneHz};
  for (std::size_t i = 0; i < tone.far.size(); ++i)
    tone.far[i] = 0.5f * static_cast<float>(
                             std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) / kRate));
  // A sung backing track from another program under a different sung melody.
  Scene backing{"backing", std::vector<float>(voice.size()), voice};
  for (std::size_t i = 0; i < backing.far.size(); ++i) backing.far[i] = 1.5f * choir[i % choir.size()];

  const std::vector<std::pair<const char*, std::function<Canceller()>>> cancellers = {
      {"webrtc-aec delay=60", [] { return makeWebrtc(false, true); }},
      {"webrtc-aec low supp.",
       [] { return makeWebrtc(false, true, webrtc::EchoCancellation::kLowSuppression); }},
      {"webrtc-aec agnostic", [] { return makeWebrtc(false, false); }},
      {"webrtc-aecm", [] { return makeWebrtc(true, true); }},
      {"speex 128ms", [] { return makeSpeex(128, false); }},
      {"speex 128ms+residual", [] { return makeSpeex(128, true); }},
      {"speex 256ms+residual", [] { return makeSpeex(256, true); }},
  };
  for (const auto& [label, make] : cancellers)
    for (const Scene* scene : {&tone, &backing}) measure(label, make, *scene);
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "echo_compare: %s\n", error.what());
  return 1;
}
