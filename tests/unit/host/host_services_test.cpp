// The three services with a fake dialog and a fake opener: nothing is shown or launched.
#include "host/host_services.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace larkline {
namespace {
namespace fs = std::filesystem;

// Returns a preset answer and records each request. `answer` starts empty, which stands for a
// cancelled dialog, and `asked` stays empty as long as no dialog was requested.
class FakeSaveDialog final : public SaveDialog {
 public:
  std::optional<std::string> answer;
  std::vector<std::pair<std::string, std::vector<FileFilter>>> asked;
  std::optional<std::string> askSavePath(const std::string& proposedName,
                                         const std::vector<FileFilter>& filters) override {
    asked.emplace_back(proposedName, filters);
    return answer;
  }
  void setOwnerWindow(QWidget*) override {}
};

// Records the address before it reports the result, so `opened` also lists an address whose
// opening fails.
class FakeUrlOpener final : public UrlOpener {
 public:
  bool succeeds = true;
  std::vector<std::string> opened;
  bool open(const std::string& url) override {
    opened.push_back(url);
    return succeeds;
  }
};

// Runs a task to its end on the event loop; the failure's text, or none.
QCoro::Task<std::optional<std::string>> caught(QCoro::Task<> task) {
  // Only HostError becomes text. An exception of another type leaves this coroutine and is not
  // mistaken for an expected refusal.
  try {
    co_await std::move(task);
    co_return std::nullopt;
  } catch (const HostError& error) {
    // The text is copied because what() points into the exception object, which ends with this
    // handler.
    co_return std::string(error.what());
  }
}

// waitFor runs a local event loop until the task is done, so a test body can stay a plain
// function. The task is moved along because it cannot be copied.
std::optional<std::string> failureOf(QCoro::Task<> task) { return QCoro::waitFor(caught(std::move(task))); }

// A missing file reads as empty text, just like an empty one, so tests check existence separately
// where it matters.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fakes belong to the fixture and outlive the HostServices that each test builds on its own
// stack. The temporary folder is removed with its contents when the fixture is destroyed.
class HostServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
    // root path.
    ASSERT_TRUE(dir.isValid());
    root = fs::path(dir.path().toStdString());
    fs::create_directories(root / "desktop");
    fs::create_directories(root / "elsewhere");
  }
  QTemporaryDir dir;
  fs::path root;
  FakeSaveDialog dialog;
  FakeUrlOpener opener;
};

TEST_F(HostServicesTest, WritesUnderAnAllowedFolderWithoutADialog) {
  HostServices host(dialog, opener, {root / "desktop"});
  const std::string path = (root / "desktop/take.csv").string();
  EXPECT_EQ(failureOf(host.writeFile(path, {'a', ',', 'b'})), std::nullopt);
  EXPECT_EQ(readAll(path), "a,b");
  EXPECT_TRUE(dialog.asked.empty());
}

// The same path is tried before and after the dialog returns it, on one host, so the dialog's
// answer is the only thing that changes the outcome.
TEST_F(HostServicesTest, APathChosenInTheDialogMayBeWrittenButNotItsSibling) {
  HostServices host(dialog, opener, {root / "desktop"});
  const std::string chosen = (root / "elsewhere/take.wav").string();
  const std::string sibling = (root / "elsewhere/take2.wav").string();
  EXPECT_EQ(failureOf(host.writeFile(chosen, {'x'})), "forbidden path: " + chosen);
  EXPECT_FALSE(fs::exists(chosen));

  dialog.answer = chosen;
  const std::vector<FileFilter> filters = {{"MIDI", {"mid", "midi"}}};
  const std::optional<std::string> result = QCoro::waitFor(host.saveFileDialog("lrk_1.mid", filters));
  EXPECT_EQ(result, chosen);
  ASSERT_EQ(dialog.asked.size(), 1U);
  EXPECT_EQ(dialog.asked[0].first, "lrk_1.mid");
  EXPECT_EQ(dialog.asked[0].second[0].extensions, (std::vector<std::string>{"mid", "midi"}));

  EXPECT_EQ(failureOf(host.writeFile(chosen, {'M', 'T'})), std::nullopt);
  EXPECT_EQ(readAll(chosen), "MT");
  // Choosing a file permits that one path and not its folder: take2.wav is refused although
  // take.wav beside it was just written.
  EXPECT_EQ(failureOf(host.writeFile(sibling, {'x'})), "forbidden path: " + sibling);
  EXPECT_FALSE(fs::exists(sibling));
}

// With no allowed folders, permission could only come from the dialog, and a cancelled one returns
// no path to permit.
TEST_F(HostServicesTest, ACancelledDialogGivesNoneAndAllowsNothing) {
  HostServices host(dialog, opener, {});
  dialog.answer = std::nullopt;
  EXPECT_EQ(QCoro::waitFor(host.saveFileDialog("lrk_1.wav", {{"WAV", {"wav"}}})), std::nullopt);
  EXPECT_FALSE(host.mayWrite((root / "elsewhere/lrk_1.wav").string()));
}

TEST_F(HostServicesTest, SeveralWritesRunAtOnce) {
  HostServices host(dialog, opener, {root / "desktop"});
  // QCoro tasks start running when they are created, so the eight writes are under way before the
  // first is waited for. The sizes run from 1000 to 1007 bytes, so contents that ended up in
  // another task's file would show as a wrong size.
  std::vector<QCoro::Task<>> writes;
  for (int i = 0; i < 8; ++i) {
    writes.push_back(host.writeFile((root / ("desktop/f" + std::to_string(i))).string(),
                                    std::vector<std::uint8_t>(1000 + static_cast<std::size_t>(i), 'a')));
  }
  for (auto& write : writes) EXPECT_EQ(failureOf(std::move(write)), std::nullopt);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(fs::file_size(root / ("desktop/f" + std::to_string(i))), 1000U + static_cast<unsigned>(i));
  }
}

TEST_F(HostServicesTest, OpensOnlyWebMailAndPhoneAddresses) {
  HostServices host(dialog, opener, {});
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://example.org/larkline", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG/", true},
      {"mailto:someone@example.org", true},
      {"tel:+81312345678", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ftp://example.org/", false},
      {"http:example.org", false},
      {"https://", false},
      {"//example.org/", false},
      {"example.org", false},
      {" https://example.org/", false},
      {"mailto:", false},
  };
  for (const Case& c : cases) {
    // One opener serves all rows, so its record is emptied to make the count below belong to this
    // row alone.
    opener.opened.clear();
    const std::optional<std::string> failure = failureOf(host.openUrl(c.url));
    EXPECT_EQ(!failure.has_value(), c.opened) << c.url << " " << failure.value_or("");
    // A refused address must not reach the opener at all; reporting a failure after passing it on
    // would not be enough.
    EXPECT_EQ(opener.opened.size(), c.opened ? 1U : 0U) << c.url;
  }
}

TEST_F(HostServicesTest, AnAddressTheSystemCannotOpenFails) {
  HostServices host(dialog, opener, {});
  opener.succeeds = false;
  const auto failure = failureOf(host.openUrl("https://example.org/"));
  // The check is fatal because the next line dereferences the optional.
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("https://example.org/"), std::string::npos);
}

// Extensions within an entry are separated by a space and entries by ";;", the form Qt's file
// dialogs take for name filters. An empty list gives empty text.
TEST(DialogFilterText, JoinsEntriesAsTheDialogWantsThem) {
  EXPECT_EQ(dialogFilterText({{"WAV", {"wav"}}}), "WAV (*.wav)");
  EXPECT_EQ(dialogFilterText({{"MIDI", {"mid", "midi"}}, {"CSV", {"csv"}}}),
            "MIDI (*.mid *.midi);;CSV (*.csv)");
  EXPECT_EQ(dialogFilterText({}), "");
}

}  // namespace
}  // namespace larkline
