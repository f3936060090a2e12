#pragma once
// The program's diagnostic log: one line per event, "<where>: <what>", handed to Qt's message
// handler as a warning (stderr unless something installed its own handler, as the tests do).
// Not for the command-line tools' own error messages: those are output, written to their
// error stream.
//
//   logWarning("warmup", ready.error);  // "warmup: model.onnx: not a model"
//
// Any thread (Qt's handler is thread-safe); never on the audio thread, which must not allocate.
#include <string_view>

namespace larkline {

void logWarning(std::string_view where, std::string_view what);

}  // namespace larkline
