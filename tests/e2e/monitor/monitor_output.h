/*
 * Turns comma-separated files into vectors in row order, skipping the header line and stopping at
 * the first row that does not parse, so a missing file gives an empty vector, not an error.
 */
#pragma once
// What the monitor end-to-end tests read back: the frames `larkline monitor --csv` wrote and a
// melody's true notes.
#include <QString>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace larkline::e2e {

inline const std::string kMelodies = std::string(LARKLINE_SHARED_DIR) + "/testdata/melodies/";

struct Frame {
  double time;
  double hz;
  bool voiced;
};

inline std::vector<Frame> readCsv(const QString& path) {
  std::ifstream in(path.toStdString());
  std::string line;
  std::getline(in, line);
  std::vector<Frame> frames;
  while (std::getline(in, line)) {
    Frame frame{};
    int voiced = 0;
    // `%*f` skips the third column and is not counted, so a full row returns 3.
    if (std::sscanf(line.c_str(), "%lf,%lf,%*f,%d", &frame.time, &frame.hz, &voiced) != 3) break;
    frame.voiced = voiced == 1;
    frames.push_back(frame);
  }
  return frames;
}

struct Note {
  double onset;
  double offset;
  int midi;
};

inline std::vector<Note> readNotes(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<Note> notes;
  Note note{};
  // Swallows the separators; a fourth column would make the next onset read fail and end the loop
  // after one note.
  char comma = 0;
  while (in >> note.onset >> comma >> note.offset >> comma >> note.midi) notes.push_back(note);
  return notes;
}

}  // namespace larkline::e2e
