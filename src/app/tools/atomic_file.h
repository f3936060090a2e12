#pragma once
// Writes a whole file or nothing: the bytes go to a temporary file beside the target,
// which then replaces the target by rename, so a failed run never leaves a partial file.
#include <filesystem>
#include <span>
#include <string>

namespace larkline {

// Returns an error text, or an empty string on success.
std::string writeFileAtomically(const std::filesystem::path& path, std::span<const char> bytes);

}  // namespace larkline
