#pragma once
// The failure of a host service: a refused request or an input/output error. what() is the
// text the caller shows or logs ("forbidden path: /etc/passwd").
#include <stdexcept>

namespace larkline {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace larkline
