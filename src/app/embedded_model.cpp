#include "app/embedded_model.h"

#include <QResource>

namespace larkline {

std::span<const std::byte> embeddedModelBytes() {
  // Stored uncompressed (see CMakeLists.txt), so the bytes can be read in place.
  const QResource resource(QStringLiteral(":/larkline/model.onnx"));
  if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) return {};
  return {reinterpret_cast<const std::byte*>(resource.data()), static_cast<std::size_t>(resource.size())};
}

}  // namespace larkline
