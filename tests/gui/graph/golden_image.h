#pragma once
// A picture compared pixel for pixel with its committed golden PNG in tests/gui/graph/golden/.
// On a mismatch the picture is written to <build>/golden/<name>.actual.png, whose path the
// failure message gives. With LARKLINE_UPDATE_GOLDEN=1 in the environment the picture
// replaces the golden instead and the comparison passes; review the new PNGs before committing.
//
//   EXPECT_TRUE(matchesGolden(image, "graph_empty"));
#include <gtest/gtest.h>

#include <QImage>
#include <string>

namespace larkline::testing {

::testing::AssertionResult matchesGolden(const QImage& picture, const std::string& name);

}  // namespace larkline::testing
