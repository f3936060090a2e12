#pragma once
// The middle value of a list, the upper one of the two for an even count: the element at index
// floor(n / 2) of the sorted list, as the note segmentation takes it. The list must not be empty.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace larkline {

inline double upperMedian(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace larkline
