// Note F1 of both segmenters on the shared melodies: a found note matches a true note when
// its onset is within 50 ms and its MIDI number is the same, each note matched at most once
// (closest onsets first).
//
//   note_f1 [MELODY_DIR]        prints one line per clip and segmenter, then the means
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/tools/analyze_command.h"
#include "note_match.h"

namespace fs = std::filesystem;
using larkline::bench::f1;
using larkline::bench::readNotes;

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(LARKLINE_SHARED_DIR) / "testdata/melodies";
  const fs::path model = fs::path(LARKLINE_SHARED_DIR) / "models/swift-f0.onnx";
  const fs::path out =
      fs::temp_directory_path() / ("larkline-note-f1-" + std::to_string(::getpid()) + ".csv");
  std::vector<fs::path> clips;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().string().ends_with(".notes.csv")) clips.push_back(entry.path());
  }
  std::sort(clips.begin(), clips.end());
  for (const std::string segmenter : {"simple", "accurate"}) {
    double sum = 0;
    for (const fs::path& truthPath : clips) {
      const std::string name =
          truthPath.filename().string().substr(0, truthPath.filename().string().size() - 10);
      const fs::path wav = dir / (name + ".wav");
      std::ostringstream sink, err;
      const int code = larkline::runAnalyzeCommand(
          {wav.string(), "--model", model.string(), "--segmenter", segmenter, "--notes", out.string()}, {},
          sink, err);
      if (code != 0) {
        std::cerr << name << ": " << err.str();
        return 1;
      }
      double lag = 0;
      const double score = f1(readNotes(truthPath, 2), readNotes(out, 2), lag);
      sum += score;
      std::printf("%-9s %-12s F1 %.2f  (found %zu, true %zu, mean onset lag of matches %+.0f ms)\n",
                  segmenter.c_str(), name.c_str(), score, readNotes(out, 2).size(),
                  readNotes(truthPath, 2).size(), lag);
    }
    std::printf("%-9s mean F1 %.2f over %zu clips\n", segmenter.c_str(),
                sum / static_cast<double>(clips.size()), clips.size());
  }
  fs::remove(out);
  return 0;
}
