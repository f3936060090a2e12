// One application object per test process; the fixture's daemon must be reachable.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QCoreApplication>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "pulse_test_support.h"

namespace larkline::test {

std::vector<float> readMonoWav(const std::string& path, int* rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path);
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  std::vector<float> mono(static_cast<std::size_t>(info.frames));
  for (std::size_t i = 0; i < mono.size(); ++i) {
    float sum = 0.0f;
    for (int c = 0; c < info.channels; ++c)
      sum += interleaved[i * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(c)];
    mono[i] = sum / static_cast<float>(info.channels);
  }
  if (rate != nullptr) *rate = info.samplerate;
  return mono;
}

void writeMonoWav(const std::string& path, std::span<const float> samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe.get()) != nullptr)
    output += buffer.data();
  return output;
}

}  // namespace larkline::test

// Read by the thread sanitizer, when built with it. libpulse creates its internal mutexes on the
// calling thread and hands them to its own thread through lock-free queues in code that is not
// instrumented, so the first lock there looks like a race with the allocation. Only that frame
// is excused; races in our code, including inside our stream callbacks, are still reported.
extern "C" const char* __tsan_default_suppressions() { return "race:pa_mutex_lock\n"; }

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
