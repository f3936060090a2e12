// Request paths to embedded resources, with the page's fallbacks.
#include "host/resource_lookup.h"

#include <gtest/gtest.h>

#include <set>

namespace larkline {
namespace {

// The lookup asks a predicate whether a path exists, so a plain set can stand in for the embedded
// resources. Table entries carry no leading "/", while requests usually do.
TEST(ResolveResourcePath, FollowsTheFallbacks) {
  const std::set<std::string> table = {"index.html",     "about.html", "guide/index.html", "assets/app.js",
                                       "assets/a b.css", "model.onnx", "ja/日本.txt"};
  const auto has = [&](const std::string& path) { return table.contains(path); };
  struct Case {
    std::string request;
    std::optional<std::string> resolved;
  };
  // For example, "/guide/" loses its slashes and becomes "guide", which is not in the table and
  // has no "guide.html" either, so "guide/index.html" answers.
  const std::vector<Case> cases = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/model.onnx", "model.onnx"},
      {"/assets/app.js", "assets/app.js"},
      {"/assets/app.js/", "assets/app.js"},  // one trailing "/" is dropped
      {"/about", "about.html"},              // ".html" appended
      {"/guide", "guide/index.html"},        // "/index.html" appended
      {"/guide/", "guide/index.html"},
      {"/assets/a%20b.css", "assets/a b.css"},  // percent-decoded
      {"/ja/%E6%97%A5%E6%9C%AC.txt", "ja/日本.txt"},
      {"/assets/missing.js", "index.html"},  // anything else falls back to the page
      {"//", "index.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveResourcePath(c.request, has), c.resolved) << c.request;
  }
}

// The page itself is looked up through the predicate too. Without "index.html" in the table, the
// last fallback yields none instead of a path that does not exist, while "/about" still resolves.
TEST(ResolveResourcePath, NothingFoundIsNone) {
  const std::set<std::string> table = {"about.html"};
  const auto has = [&](const std::string& path) { return table.contains(path); };
  EXPECT_EQ(resolveResourcePath("/missing", has), std::nullopt);
  EXPECT_EQ(resolveResourcePath("/", has), std::nullopt);
  EXPECT_EQ(resolveResourcePath("/about", has), "about.html");
}

// The resource root does not exist, so the fallback page cannot be found below it either and the
// lookup ends in an exception.
TEST(ReadResource, AMissingResourceIsAnError) {
  EXPECT_THROW(readResource("/nothing-here", QStringLiteral(":/no-such-root")), ResourceNotFound);
}

}  // namespace
}  // namespace larkline
