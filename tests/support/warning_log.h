#pragma once
// Collects the program's log lines (Qt warnings) while it lives, in order; the previous message
// handler comes back when it goes. One at a time.
//
//   const WarningLog log;
//   ... code that calls logWarning("start", "no input") ...
//   EXPECT_EQ(log.messages(), (std::vector<std::string>{"start: no input"}));
#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

namespace larkline::testing {

class WarningLog {
 public:
  WarningLog() : previous_(qInstallMessageHandler(&WarningLog::collect)) { lines().clear(); }
  WarningLog(const WarningLog&) = delete;
  WarningLog& operator=(const WarningLog&) = delete;
  ~WarningLog() { qInstallMessageHandler(previous_); }
  const std::vector<std::string>& messages() const { return lines(); }

 private:
  static std::vector<std::string>& lines() {
    static std::vector<std::string> collected;
    return collected;
  }
  static void collect(QtMsgType, const QMessageLogContext&, const QString& text) {
    lines().push_back(text.toStdString());
  }
  QtMessageHandler previous_;
};

}  // namespace larkline::testing
