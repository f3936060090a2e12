// Audio files as guides: read by the engine (the real reader, on synthetic recordings), in the
// background, with the latest open winning.
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QTest>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <numbers>
#include <string>
#include <vector>

#include "app/tools/audio_guide_reader.h"
#include "audio_file.h"
#include "control/guide/guide_session.h"
#include "core/export/midi_file.h"
#include "core/signal/signal_contract.h"
#include "core/state/memory_key_value_store.h"
#include "temp_folder.h"
#include "test_data.h"
#include "warning_log.h"

namespace larkline {
namespace {

using testing::TempFolder;

struct Tone {
  double from = 0;
  double to = 0;
  int midi = 60;
};

// Harmonic tones (a voice-like spectrum) in silence.
std::vector<float> tones(double seconds, const std::vector<Tone>& notes, double rate) {
  // Every note must end within `seconds`, because the loop below writes by index without checking
  // the size.
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0F);
  for (const Tone& note : notes) {
    // Equal temperament around A4 (MIDI 69, 440 Hz): 57 is twelve semitones lower, which halves it
    // to 220 Hz.
    const double hz = 440.0 * std::pow(2.0, (note.midi - 69) / 12.0);
    for (auto i = static_cast<std::size_t>(note.from * rate); i < static_cast<std::size_t>(note.to * rate);
         ++i) {
      const double t = static_cast<double>(i) / rate;
      double value = 0;
      // Four harmonics weighted 1/k add up to at most about 2.08, so the 0.2 below keeps the peak
      // under 0.42 and nothing clips.
      for (int k = 1; k <= 4; ++k) value += std::sin(2 * std::numbers::pi * k * hz * t) / k;
      // Assigned, not added: where two notes overlap, the later one in the list replaces the
      // earlier.
      samples[i] = static_cast<float>(0.2 * value);
    }
  }
  return samples;
}

std::string writeMidi(const std::filesystem::path& path) {
  const std::vector<NoteSegment> notes = {{.startTime = 0, .pitchMidi = 60, .duration = 1}};
  const std::vector<std::uint8_t> bytes = buildMidiFile(notes);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

TEST(AudioGuideSession, ARecordingBecomesItsNotesAndSilenceIsRefusedKeepingTheGuideBefore) {
  const TempFolder folder("audio-guide");
  const std::vector<Tone> sung = {{0.3, 1.3, 57}, {1.5, 2.5, 62}, {2.7, 3.7, 65}};
  const auto melody = folder.path() / "melody.wav";
  // At a rate of its own: the engine hears it at 16 kHz, the singer as recorded.
  const std::vector<float> samples = tones(4, sung, 44100);
  testing::writeMonoWav(melody.string(), samples, 44100);
  const auto silence = folder.path() / "silence.wav";
  testing::writeMonoWav(silence.string(), std::vector<float>(48000, 0.0F), 48000);

  MemoryKeyValueStore store;
  GuideSession session(store, audioGuideReaderFor(std::filesystem::path(testing::modelPath())));
  ASSERT_EQ(session.open(melody.string()), std::nullopt);
  const auto loaded = session.guide().peek();
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->notes.size(), sung.size());
  for (std::size_t i = 0; i < sung.size(); ++i) {
    EXPECT_EQ(loaded->notes[i].midi, sung[i].midi) << i;
    // The sung notes lie 0.2 s apart, so a tolerance of 0.1 s cannot take one note's edge for its
    // neighbour's.
    EXPECT_NEAR(loaded->notes[i].onset, sung[i].from, 0.1) << i;
    EXPECT_NEAR(loaded->notes[i].offset, sung[i].to, 0.1) << i;
  }
  EXPECT_EQ(loaded->audio, samples);  // kept for playing, as read
  EXPECT_EQ(loaded->audioRate, 44100);
  EXPECT_TRUE(loaded->meters.empty());  // no meter: the default bar is counted in
  EXPECT_EQ(session.countIn(), kDefaultCountIn);
  EXPECT_EQ(store.items().at("lrk.guide"), melody.string());

  const auto error = session.open(silence.string());
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("no sung or played notes"), std::string::npos) << *error;
  // Compares pointers: the refused open must leave the very same guide object in place, not an
  // equal one read again.
  EXPECT_EQ(session.guide().peek(), loaded);
  EXPECT_EQ(store.items().at("lrk.guide"), melody.string());
  // The same in the background.
  const GuideOpening opened = QCoro::waitFor(session.openInBackground(silence.string()));
  EXPECT_EQ(opened.outcome, GuideOpening::Outcome::Refused);
  EXPECT_NE(opened.error.find("no sung or played notes"), std::string::npos) << opened.error;
  EXPECT_EQ(session.guide().peek(), loaded);
  EXPECT_EQ(session.reading().peek(), "");
  // A remembered recording is read again at the next start, without holding it up.
  GuideSession next(store, audioGuideReaderFor(std::filesystem::path(testing::modelPath())));
  EXPECT_EQ(next.reading().peek(), "melody.wav");
  EXPECT_FALSE(next.guide().peek());
  // Waiting this way keeps the event loop running while the condition is polled, for at most 20 s.
  ASSERT_TRUE(QTest::qWaitFor([&] { return next.guide().peek() != nullptr; }, 20000));
  EXPECT_EQ(next.guide().peek()->notes, loaded->notes);
}

// A reader that holds every read until the test lets it go.
struct GatedReader {
  // Must stay declared before `opened`, whose initializer takes its future. A promise can be set
  // only once, so each held read needs a new GatedReader.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  AudioGuideReader reader() {
    // The lambda holds its own copy of the shared future, so it does not refer back to this
    // struct. Until the gate opens it blocks the calling thread, so a held read has to go through
    // openInBackground.
    return [opened = opened](const std::string&) {
      opened.wait();
      return AudioGuide{.notes = {{.onset = 0, .offset = 1, .midi = 70}},
                        .samples = std::vector<float>(16000),
                        .sampleRate = 16000};
    };
  }
};

// The gate opens only after the newer action is complete, which fixes the order of events without
// relying on timing.
TEST(AudioGuideSession, ANewerOpenOrARemoveWinsOverARecordingStillBeingRead) {
  const TempFolder folder("audio-guide");
  const auto slow = folder.path() / "slow.wav";
  // The gated reader never looks at the file, so no real audio is needed.
  std::ofstream(slow) << "RIFF";
  const std::string midi = writeMidi(folder.path() / "line.mid");
  for (const bool byRemove : {false, true}) {
    MemoryKeyValueStore store;
    GatedReader gated;
    GuideSession session(store, gated.reader());
    auto reading = session.openInBackground(slow.string());
    EXPECT_EQ(session.reading().peek(), "slow.wav");
    if (byRemove) {
      session.remove();
    } else {
      // Returns while the gate is still shut, so a MIDI file does not pass through the audio
      // reader.
      ASSERT_EQ(session.open(midi), std::nullopt);
    }
    // The name is cleared by the newer action itself, while the old read is still blocked.
    EXPECT_EQ(session.reading().peek(), "");
    gated.gate.set_value();
    const GuideOpening opened = QCoro::waitFor(std::move(reading));
    // The reader did deliver a valid guide here, so this outcome comes from the newer action and
    // not from a failed read.
    EXPECT_EQ(opened.outcome, GuideOpening::Outcome::Replaced) << byRemove;
    if (byRemove) {
      EXPECT_FALSE(session.guide().peek());
      EXPECT_EQ(store.items().at("lrk.guide"), "");
    } else {
      ASSERT_TRUE(session.guide().peek());
      EXPECT_EQ(session.guide().peek()->name, "line.mid");
      EXPECT_EQ(store.items().at("lrk.guide"), midi);
    }
  }
  // Left alone, the same read loads.
  MemoryKeyValueStore store;
  GatedReader gated;
  GuideSession session(store, gated.reader());
  auto reading = session.openInBackground(slow.string());
  gated.gate.set_value();
  EXPECT_EQ(QCoro::waitFor(std::move(reading)).outcome, GuideOpening::Outcome::Loaded);
  ASSERT_TRUE(session.guide().peek());
  // The pitch tells the sources apart: 70 comes from the gated reader, 60 from the MIDI file.
  EXPECT_EQ(session.guide().peek()->notes.front().midi, 70);
}

}  // namespace
}  // namespace larkline
