#pragma once
// A fresh, empty folder for one test, removed with everything in it when the test ends.
//
//   const TempFolder folder("analyze");
//   const std::filesystem::path csv = folder.path() / "pitch.csv";
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace larkline::testing {

class TempFolder {
 public:
  // The name carries the prefix, the process and the running test, so parallel test
  // programs and repeated runs never share a folder.
  explicit TempFolder(const std::string& prefix)
      : path_(std::filesystem::temp_directory_path() /
              ("larkline-" + prefix + "-" + std::to_string(::getpid()) + "-" + currentTestName())) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;  // a test may have left it unremovable; never throw from here
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  static std::string currentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) return "outside-a-test";
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised names contain slashes
    return name;
  }

  std::filesystem::path path_;
};

}  // namespace larkline::testing
