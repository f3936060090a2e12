#pragma once
// The private server's virtual speaker looped into its virtual microphone, as a speaker beside
// the microphone would be: what plays on lrk_speaker is heard on lrk_mic `latencyMs` later.
// Unloaded again when the loop goes away.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace larkline::e2e {

inline QString pactl(const QStringList& arguments) {
  QProcess p;
  p.start("pactl", arguments);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class SpeakerToMicrophoneLoop {
 public:
  explicit SpeakerToMicrophoneLoop(int latencyMs = 60)
      : module_(pactl({"load-module", "module-loopback", "source=lrk_speaker.monitor", "sink=lrk_mic_feed",
                       "latency_msec=" + QString::number(latencyMs), "source_dont_move=true",
                       "sink_dont_move=true"})) {}
  ~SpeakerToMicrophoneLoop() {
    if (!module_.isEmpty()) pactl({"unload-module", module_});
  }
  SpeakerToMicrophoneLoop(const SpeakerToMicrophoneLoop&) = delete;
  SpeakerToMicrophoneLoop& operator=(const SpeakerToMicrophoneLoop&) = delete;
  bool loaded() const { return module_.toInt() > 0; }

 private:
  QString module_;
};

}  // namespace larkline::e2e
