// `larkline monitor --echo-cancel` with the virtual speaker looped into the virtual microphone
// 60 ms late (a speaker beside the microphone): a loud tone another program plays on the
// speaker is taken out of what the program records and hears, and the singer's pitch is
// followed instead of the tone's.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "monitor_output.h"
#include "speaker_loop.h"

namespace {

using larkline::e2e::Frame;
using larkline::e2e::kMelodies;
using larkline::e2e::Note;
using larkline::e2e::readCsv;
using larkline::e2e::readNotes;
using larkline::e2e::SpeakerToMicrophoneLoop;
constexpr double kToneHz = 450.0;  // in the singer's range, clear of her notes' partials

std::vector<float> readFloatWav(const QString& path) {
  // Converted by sox to raw float so the test needs no decoder of its own.
  QProcess sox;
  sox.start("sox", {path, "-t", "f32", "-c", "1", "-"});
  sox.waitForFinished(30000);
  const QByteArray raw = sox.readAllStandardOutput();
  std::vector<float> samples(static_cast<std::size_t>(raw.size()) / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  return samples;
}

double amplitudeAt(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate) {
  double re = 0.0, im = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += x[i] * std::cos(w);
    im += x[i] * std::sin(w);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}

// Share of the frames inside the singer's notes (after a 0.1 s attack, melody starting at
// `start`) that are voiced within 50 cents of the note.
double frameAccuracy(const std::vector<Frame>& frames, const std::vector<Note>& notes, double start) {
  int inside = 0;
  int close = 0;
  for (const Note& note : notes) {
    const double hz = 440 * std::exp2((note.midi - 69) / 12.0);
    for (const Frame& frame : frames) {
      if (frame.time < start + note.onset + 0.1 || frame.time > start + note.offset) continue;
      ++inside;
      close += frame.voiced && std::fabs(1200 * std::log2(frame.hz / hz)) <= 50 ? 1 : 0;
    }
  }
  return inside == 0 ? 0.0 : static_cast<double>(close) / inside;
}

struct Heard {
  std::vector<float> recording;  // 16 kHz
  std::vector<Frame> frames;
};

// Monitors 13 s; the tone starts with the input, the singer 3 s later (padding in the file,
// so the servers' block sizes cannot shift one against the other). The first input opened on a
// fresh test server can deliver its first ~2 s late (idle null sinks), so the run is long enough
// to hold 10 s of the tone even then.
Heard monitorWithToneAndSinger(QTemporaryDir& folder, bool echoCancel) {
  const QString tone = folder.filePath("tone.wav");
  const QString sung = folder.filePath("sung.wav");
  QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", tone, "synth", "11", "sine",
                            QString::number(kToneHz), "vol", "0.5"});
  QProcess::execute("sox", {QString::fromStdString(kMelodies + "voice_oohs.wav"), sung, "pad", "3", "0"});
  const QString wav = folder.filePath(echoCancel ? "on.wav" : "off.wav");
  const QString csv = folder.filePath(echoCancel ? "on.csv" : "off.csv");
  QStringList arguments{"monitor", "--seconds", "13", "--record", "--wav", wav, "--csv", csv};
  if (echoCancel) arguments << "--echo-cancel";
  QProcess monitor;
  monitor.start(LARKLINE_EXECUTABLE, arguments);
  if (!monitor.waitForStarted(10000)) return {};
  QByteArray status;
  while (!status.contains("Detecting") && monitor.state() != QProcess::NotRunning) {
    monitor.waitForReadyRead(200);
    status += monitor.readAllStandardError();
  }
  QProcess toneProcess, singerProcess;
  toneProcess.start("paplay", {"-d", "lrk_speaker", tone});
  singerProcess.start("paplay", {"-d", "lrk_mic_feed", sung});
  monitor.waitForFinished(60000);
  toneProcess.kill();
  singerProcess.waitForFinished(10000);
  toneProcess.waitForFinished(10000);
  EXPECT_EQ(monitor.exitCode(), 0) << (status + monitor.readAllStandardError()).toStdString();
  return {readFloatWav(wav), readCsv(csv)};
}

TEST(EchoEndToEnd, ALoudToneOnTheSpeakerIsCancelledAndTheSingerFollowed) {
  SpeakerToMicrophoneLoop loop;
  ASSERT_TRUE(loop.loaded());
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const Heard raw = monitorWithToneAndSinger(folder, false);
  const Heard cleaned = monitorWithToneAndSinger(folder, true);
  ASSERT_GT(raw.recording.size(), 10U * 16000);
  ASSERT_GT(cleaned.recording.size(), 10U * 16000);

  // From 2 s after the tone starts (it starts with the input) to 10 s.
  const double before = amplitudeAt(raw.recording, 2 * 16000, 10 * 16000, kToneHz, 16000.0);
  const double after = amplitudeAt(cleaned.recording, 2 * 16000, 10 * 16000, kToneHz, 16000.0);
  ASSERT_GT(before, 0.05) << "the loop did not carry the tone into the microphone";
  const double suppressionDb = 20.0 * std::log10(before / after);
  std::printf("tone suppression: %.1f dB (%.4f -> %.4f)\n", suppressionDb, before, after);
  // Runs here measured 64-83 dB (the filter alone left 21-35 dB while the singer sang).
  EXPECT_GE(suppressionDb, 25.0);

  // The singer starts about 3 s in; the servers' latency is not known exactly, so the best
  // fitting start nearby is taken, for both runs alike.
  const auto notes = readNotes(kMelodies + "voice_oohs.notes.csv");
  const auto bestAccuracy = [&](const std::vector<Frame>& frames) {
    double best = 0.0;
    for (int step = -100; step <= 150; ++step)
      best = std::max(best, frameAccuracy(frames, notes, 3.0 + step * 0.004));
    return best;
  };
  const double rawAccuracy = bestAccuracy(raw.frames);
  const double cleanedAccuracy = bestAccuracy(cleaned.frames);
  std::printf("frame accuracy on the singer: %.3f without, %.3f with echo cancellation\n", rawAccuracy,
              cleanedAccuracy);
  // 0.97-1.00 here, 0.35-0.38 without the canceller; 0.75-0.90 before the residual-echo
  // suppressor, the tone's leftover pulling the voice's pitch.
  EXPECT_GE(cleanedAccuracy, 0.85);
  EXPECT_GE(cleanedAccuracy, rawAccuracy + 0.2);
  // A failed run keeps its takes (frames and recordings) to be looked at.
  if (HasFailure()) {
    folder.setAutoRemove(false);
    std::printf("the takes are kept in %s\n", folder.path().toStdString().c_str());
  }
}

}  // namespace
