#pragma once
// Matching found notes against true ones for the note benchmarks: a found note matches a true
// note when its onset is within 50 ms and its MIDI number is the same, each note matched at
// most once (closest onsets first).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace larkline::bench {

struct Note {
  double onset;
  int midi;
};

// Onset (first column) and MIDI number (column `midiColumn`) of each row after the header.
inline std::vector<Note> readNotes(const std::filesystem::path& csv, std::size_t midiColumn) {
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  std::vector<Note> notes;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cellStream(line);
    std::string cell;
    while (std::getline(cellStream, cell, ',')) cells.push_back(cell);
    if (cells.size() > midiColumn) notes.push_back({std::stod(cells[0]), std::stoi(cells[midiColumn])});
  }
  return notes;
}

// The one-to-one matching: which true and which found notes have a partner.
struct Matching {
  std::vector<bool> usedTruth, usedFound;
  int matched = 0;
  double lagSeconds = 0;  // summed onset error of the matched pairs, found minus true
};

inline Matching match(const std::vector<Note>& truth, const std::vector<Note>& found) {
  std::vector<std::tuple<double, std::size_t, std::size_t>> pairs;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    for (std::size_t j = 0; j < found.size(); ++j) {
      const double d = std::fabs(found[j].onset - truth[i].onset);
      if (d <= 0.05 && found[j].midi == truth[i].midi) pairs.emplace_back(d, i, j);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  Matching m{.usedTruth = std::vector<bool>(truth.size()), .usedFound = std::vector<bool>(found.size())};
  for (const auto& [d, i, j] : pairs) {
    if (m.usedTruth[i] || m.usedFound[j]) continue;
    m.usedTruth[i] = m.usedFound[j] = true;
    ++m.matched;
    m.lagSeconds += found[j].onset - truth[i].onset;
  }
  return m;
}

inline double f1(const std::vector<Note>& truth, const std::vector<Note>& found, double& meanLagMs) {
  const Matching m = match(truth, found);
  meanLagMs = m.matched > 0 ? 1000 * m.lagSeconds / m.matched : 0;
  if (truth.empty() && found.empty()) return 1.0;
  return 2.0 * m.matched / static_cast<double>(truth.size() + found.size());
}

}  // namespace larkline::bench
