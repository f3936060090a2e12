// The write scope: canonical decisions, so ".." and links cannot lead out of it.
#include "host/write_scope.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/host_error.h"

namespace larkline {
namespace {
namespace fs = std::filesystem;

// Binary mode keeps bytes such as 0, 255 and line feed exactly as they are on disk.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces earlier contents. The temporary stream closes at the end of the statement, so the file
// is complete on return.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Builds a tree with an allowed folder, a neighbour whose name starts with the same text, and an
// outside folder, then places links in the allowed folder that lead out, stay in or point to
// nothing.
class WriteScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = fs::path(dir.path().toStdString());
    fs::create_directories(root / "allowed/sub");
    fs::create_directories(root / "allowed-other");
    fs::create_directories(root / "outside");
    writeText(root / "outside/secret.txt", "secret");
    fs::create_directory_symlink(root / "outside", root / "allowed/escape");
    fs::create_symlink(root / "outside/secret.txt", root / "allowed/link.wav");
    // A symbolic link may be created without its target. Writing through this one would create
    // outside/not-yet.txt.
    fs::create_symlink(root / "outside/not-yet.txt", root / "allowed/dangling.wav");
    fs::create_symlink(root / "allowed/sub", root / "allowed/inner");
  }

  // Joins without normalising, so ".." and "." reach the scope as written.
  std::string at(const std::string& relative) const { return (root / relative).string(); }

  QTemporaryDir dir;
  fs::path root;
};

TEST_F(WriteScopeTest, DecidesOnCanonicalPaths) {
  WriteScope scope({root / "allowed"});
  // The chosen file does not exist yet, as is usual for a save, so the scope has to resolve a path
  // whose last part is missing.
  scope.allowChosen(at("outside/chosen.wav"));
  struct Case {
    std::string path;
    bool permitted;
  };
  // Take "allowed/sub/../../outside/x.wav": the first ".." returns to "allowed", the second to the
  // root, and the result lies in "outside", so it is refused. "allowed/escape/chosen.wav" also
  // leads outside, but resolves to the very file that was chosen and is permitted. "allowed-other"
  // shows that whole path components must match, not leading characters.
  const std::vector<Case> cases = {
      {at("allowed/a.wav"), true},
      {at("allowed/sub/b.csv"), true},
      {at("allowed/inner/c.mid"), true},  // a link that stays inside
      {at("allowed/sub/../d.wav"), true},
      {at("allowed/../outside/x.wav"), false},  // ".." out of the folder
      {at("allowed/sub/../../outside/x.wav"), false},
      {at("allowed/escape/x.wav"), false},  // a folder link out of the scope
      {at("allowed/link.wav"), false},      // a file link out of the scope
      {at("allowed/dangling.wav"), false},  // a link to nothing could point anywhere
      {at("outside/x.wav"), false},
      {at("allowed-other/x.wav"), false},       // shares a prefix of the text only
      {at("outside/chosen.wav"), true},         // chosen in the dialog
      {at("outside/./chosen.wav"), true},       // the same file, spelled otherwise
      {at("allowed/escape/chosen.wav"), true},  // the same file through a link
      {at("outside/chosen.wav.bak"), false},    // a sibling of a chosen path
      {at("outside/other.wav"), false},
      {at("allowed"), false},  // the folder itself is no file in it
      {at("allowed/"), false},
      {at("allowed/sub/.."), false},
      {"allowed/a.wav", false},  // relative
      {"./a.wav", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scope.permits(c.path), c.permitted) << c.path;
  }
}

TEST_F(WriteScopeTest, WritesExactlyTheBytesAndReplacesALongerFile) {
  WriteScope scope({root / "allowed"});
  // The old file has 100 bytes and the new contents 6, so a write that did not truncate would
  // leave 94 bytes behind.
  writeText(root / "allowed/a.bin", std::string(100, 'x'));
  const std::vector<std::uint8_t> bytes = {0, 1, 2, 255, 0, 10};
  scope.writeWithin(at("allowed/a.bin"), bytes);
  // The length is given explicitly because the text starts with a zero byte; without it the string
  // would be empty.
  EXPECT_EQ(readAll(root / "allowed/a.bin"), std::string("\0\1\2\xff\0\n", 6));
  // Empty contents still create a file.
  scope.writeWithin(at("allowed/new.bin"), {});
  EXPECT_TRUE(fs::exists(root / "allowed/new.bin"));
  EXPECT_EQ(fs::file_size(root / "allowed/new.bin"), 0U);
}

TEST_F(WriteScopeTest, RefusesWithTheForbiddenPathTextAndTouchesNothing) {
  WriteScope scope({root / "allowed"});
  const std::vector<std::uint8_t> bytes = {'b', 'a', 'd'};
  const std::vector<std::string> refused = {at("allowed/../outside/x.wav"), at("allowed/escape/x.wav"),
                                            at("allowed/link.wav"), at("allowed/dangling.wav"),
                                            "relative.wav"};
  // Each path gets its own try block, so one unexpected write is reported and the rest are still
  // checked. The error quotes the path as it was passed in, not its resolved form.
  for (const std::string& path : refused) {
    try {
      scope.writeWithin(path, bytes);
      ADD_FAILURE() << "written: " << path;
    } catch (const HostError& error) {
      EXPECT_EQ(std::string(error.what()), "forbidden path: " + path);
    }
  }
  // These three files are where the refused paths lead: the plain escapes to x.wav, the dangling
  // link to not-yet.txt and the file link to secret.txt.
  EXPECT_FALSE(fs::exists(root / "outside/x.wav"));
  EXPECT_FALSE(fs::exists(root / "outside/not-yet.txt"));
  EXPECT_EQ(readAll(root / "outside/secret.txt"), "secret");
}

// The path lies within the scope, so this is a failed write and not a refusal. Missing parent
// folders are not created, and the message names the path.
TEST_F(WriteScopeTest, AMissingFolderFailsWithTheSystemText) {
  WriteScope scope({root / "allowed"});
  try {
    scope.writeWithin(at("allowed/missing/a.wav"), {});
    ADD_FAILURE() << "no failure";
  } catch (const HostError& error) {
    const std::string text = error.what();
    EXPECT_EQ(text.find("forbidden"), std::string::npos) << text;
    EXPECT_NE(text.find(at("allowed/missing/a.wav")), std::string::npos) << text;
  }
}

// Both spellings resolve to a path under "allowed". If the scope kept "docs-link" unresolved,
// neither resolved path would lie below it.
TEST_F(WriteScopeTest, AnAllowedFolderThatIsALinkIsResolved) {
  fs::create_directory_symlink(root / "allowed", root / "docs-link");
  WriteScope scope({root / "docs-link"});
  EXPECT_TRUE(scope.permits(at("allowed/a.wav")));
  EXPECT_TRUE(scope.permits(at("docs-link/a.wav")));
  EXPECT_FALSE(scope.permits(at("outside/a.wav")));
}

// The same path is refused first and permitted after it is chosen, while its neighbour stays
// refused.
TEST(WriteScope, NoFoldersPermitsNothingButChosenPaths) {
  QTemporaryDir dir;
  const fs::path root(dir.path().toStdString());
  WriteScope scope({});
  EXPECT_FALSE(scope.permits((root / "a.wav").string()));
  scope.allowChosen((root / "a.wav").string());
  EXPECT_TRUE(scope.permits((root / "a.wav").string()));
  EXPECT_FALSE(scope.permits((root / "b.wav").string()));
}

}  // namespace
}  // namespace larkline
