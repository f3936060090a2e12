#pragma once
// The address opener behind HostServices: UrlOpener is what the services need (tests fake
// it so nothing is launched), DesktopUrlOpener hands the address to the system's handler.
//
// Interface thread only.
#include <string>

namespace larkline {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // False when the system could not open the address.
  virtual bool open(const std::string& url) = 0;
};

class DesktopUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string& url) override;
};

}  // namespace larkline
