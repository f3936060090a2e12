/*
 * Checks that the loader takes the pitch model's weights and constants from an ONNX file and
 * refuses a graph that departs from the expected shape. Most tests take the same path: parse the
 * real file into a protobuf message, edit a node or tensor found by name, serialise the result and
 * hand the bytes to PitchModel::load. Refusals come back as a false result with a message, and the
 * tests look for a fragment of that message. The names are those in the model file, so a model
 * exported with other names makes the lookups throw.
 */
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/engine/pitch_model.h"
#include "test_data.h"

namespace larkline {
namespace {

using testing::modelPath;
using testing::readBytes;

// Protobuf serialises into a char string while the loader takes std::byte, so the bytes are copied
// across unchanged.
std::vector<std::byte> serialise(const onnx::ModelProto& model) {
  const std::string text = model.SerializeAsString();
  std::vector<std::byte> bytes(text.size());
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

// Throws on failure because gtest's ASSERT macros cannot be used in a function that returns a
// value. An exception still fails the test that called it.
onnx::ModelProto realModel() {
  const auto bytes = readBytes(modelPath());
  onnx::ModelProto model;
  if (!model.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
    throw std::runtime_error("unreadable model");
  return model;
}

// The reference points into m, so an edit through it changes the model in place. It must not be
// used after that tensor is deleted. An unknown name throws, so a mutation cannot quietly change
// nothing.
onnx::TensorProto& initializer(onnx::ModelProto& m, const std::string& name) {
  for (auto& t : *m.mutable_graph()->mutable_initializer())
    if (t.name() == name) return t;
  throw std::runtime_error("no initializer " + name);
}

// Works like initializer, but searches the graph's operations, whose type and attributes the tests
// change.
onnx::NodeProto& node(onnx::ModelProto& m, const std::string& name) {
  for (auto& n : *m.mutable_graph()->mutable_node())
    if (n.name() == name) return n;
  throw std::runtime_error("no node " + name);
}

// Patches one element inside the tensor's raw bytes: index 1 overwrites bytes 8 to 15. The tensor
// must keep its values in raw_data as int64, and the index must lie within it. ONNX stores raw
// data in little-endian order, so the plain copy needs a little-endian host.
void setInt64(onnx::TensorProto& t, std::size_t index, std::int64_t value) {
  std::string raw = t.raw_data();
  std::memcpy(raw.data() + index * sizeof value, &value, sizeof value);
  t.set_raw_data(raw);
}

// The same for 32-bit floats, under the same conditions: index 17 overwrites bytes 68 to 71.
void setFloat(onnx::TensorProto& t, std::size_t index, float value) {
  std::string raw = t.raw_data();
  std::memcpy(raw.data() + index * sizeof value, &value, sizeof value);
  t.set_raw_data(raw);
}

TEST(ModelLoader, ReadsTheRealModelWithEveryConstantFromTheFile) {
  const LoadResult loaded = PitchModel::loadFile(modelPath());
  ASSERT_TRUE(loaded) << loaded.error;
  const PitchModelWeights& w = loaded.model->weights();
  // The two pads add 768 samples, which is the frame length less one hop. That makes the frame
  // count the number of whole hops: 2048 samples become 2816, and (2816 - 1024) / 256 + 1 = 8.
  EXPECT_EQ(w.padBefore, 384u);
  EXPECT_EQ(w.padAfter, 384u);
  EXPECT_EQ(w.frameLength, 1024u);
  EXPECT_EQ(w.hop, 256u);
  ASSERT_EQ(w.window.size(), 1024u);
  // periodic Hann: w[n] = 0.5 - 0.5 cos(2 pi n / 1024)
  for (std::size_t n : {0u, 1u, 256u, 512u, 700u, 1023u})
    EXPECT_NEAR(w.window[n], 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n) / 1024.0), 1e-6) << n;
  // The slice keeps bins 3 to 134. At 16 kHz a 1024-point transform spaces its bins 15.625 Hz
  // apart, so they run from 46.875 to 2093.75 Hz.
  EXPECT_EQ(w.firstBin, 3u);
  EXPECT_EQ(w.binCount, 132u);
  EXPECT_FLOAT_EQ(w.magnitudeEpsilon, 1e-8f);
  ASSERT_EQ(w.conv.size(), 5u);
  // Layer i goes from channels[i] to channels[i + 1], with 25 weights for each pair of channels.
  // Layer 3 thus has 32 * 64 * 25 = 51200 weights.
  const std::size_t channels[] = {1, 8, 16, 32, 64, 1};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(w.conv[i].inChannels, channels[i]);
    EXPECT_EQ(w.conv[i].outChannels, channels[i + 1]);
    EXPECT_EQ(w.conv[i].weights.size(), channels[i] * channels[i + 1] * 25);
  }
  EXPECT_EQ(w.projectionWeight.size(), 200u * 132u);
  ASSERT_EQ(w.classCount(), 200u);
  // The first and last class sit on the lowest and highest kept bin. The 200 classes between them
  // are spaced by a constant ratio, the 199th root of 2093.75 / 46.875, or about 1.019275.
  EXPECT_FLOAT_EQ(w.classCentresHz.front(), 46.875f);
  EXPECT_FLOAT_EQ(w.classCentresHz.back(), 2093.75f);
  EXPECT_NEAR(w.classCentresHz[1] / w.classCentresHz[0], 1.019275, 1e-5);
  EXPECT_EQ(w.classHalfWidth, 9u);
  EXPECT_FLOAT_EQ(w.confidenceEpsilon, 1e-7f);
  // about 96 000 weights in all
  std::size_t count = w.projectionWeight.size() + w.projectionBias.size();
  // The convolutions hold 25 * 2760 = 69000 weights and the projection 26400, which makes 95400
  // before the biases.
  for (const auto& layer : w.conv) count += layer.weights.size() + layer.bias.size();
  EXPECT_GT(count, 90000u);
  EXPECT_LT(count, 100000u);
}

TEST(ModelLoader, FileAndBytesGiveTheSameModel) {
  const auto fromFile = PitchModel::loadFile(modelPath());
  const auto bytes = readBytes(modelPath());
  const auto fromBytes = PitchModel::load(bytes);
  ASSERT_TRUE(fromFile && fromBytes);
  // Exact equality is right here, since both routes read the same stored floats. Layer 3 is the
  // largest of the convolutions.
  EXPECT_EQ(fromFile.model->weights().conv[3].weights, fromBytes.model->weights().conv[3].weights);
  EXPECT_EQ(fromFile.model->weights().window, fromBytes.model->weights().window);
}

TEST(ModelLoader, FrameCountIsWholeHops) {
  const auto loaded = PitchModel::loadFile(modelPath());
  ASSERT_TRUE(loaded);
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0}, {1, 0}, {255, 0}, {256, 1}, {511, 1}, {512, 2}, {2048, 8}, {16000, 62}, {80000, 312}};
  // A partial hop is dropped: 80000 / 256 is 312.5 and gives 312 frames, and 255 samples give
  // none.
  for (const auto& [samples, frames] : cases) EXPECT_EQ(loaded.model->frameCount(samples), frames) << samples;
}

TEST(ModelLoader, MissingFileIsAClearError) {
  // The loader has to report a missing file through its result. An exception would fail this test.
  const auto loaded = PitchModel::loadFile("/nonexistent/model.onnx");
  EXPECT_FALSE(loaded);
  EXPECT_NE(loaded.error.find("not found"), std::string::npos) << loaded.error;
}

TEST(ModelLoader, TruncatedOrForeignBytesFail) {
  const auto bytes = readBytes(modelPath());
  std::vector<std::vector<std::byte>> inputs;
  // An empty input is a valid protobuf message with no fields set, so the loader cannot rely on
  // the parser to reject it. The cuts near the end leave most of the file in place, and the
  // subtraction needs a file longer than 5000 bytes.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{100},
                                std::size_t{4096}, bytes.size() / 2, bytes.size() - 5000, bytes.size() - 1})
    inputs.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
  const std::string text = "this is not a model\n";
  inputs.emplace_back(reinterpret_cast<const std::byte*>(text.data()),
                      reinterpret_cast<const std::byte*>(text.data() + text.size()));
  // The standard fixes the output of mt19937 for a given seed, so the noise is the same on every
  // platform.
  std::mt19937 random(7);
  std::vector<std::byte> noise(5000);
  for (auto& b : noise) b = static_cast<std::byte>(random());
  inputs.push_back(noise);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto loaded = PitchModel::load(inputs[i]);
    EXPECT_FALSE(loaded) << "input " << i;
    EXPECT_FALSE(loaded.error.empty()) << "input " << i;
  }
}

// One deliberate departure from the real model: the name labels a failure, and apply edits a copy
// of the message in place.
struct Mutation {
  const char* name;
  std::function<void(onnx::ModelProto&)> apply;
  const char* expectedError;  // a piece of the message
};

TEST(ModelLoader, RefusesModelsThatDifferFromTheContract) {
  // Each entry changes one aspect, so the expected fragment shows which check answered. The sizes
  // are chosen closely: the short weight data is 51196 bytes, one float less than the 16 * 32 * 25
  // * 4 = 51200 that the third convolution needs.
  const Mutation mutations[] = {
      {"renamed input", [](auto& m) { m.mutable_graph()->mutable_input(0)->set_name("audio"); },
       "input is 'audio'"},
      {"swapped outputs", [](auto& m) { m.mutable_graph()->mutable_output()->SwapElements(0, 1); },
       "output 1 is 'confidence'"},
      {"renamed output", [](auto& m) { m.mutable_graph()->mutable_output(1)->set_name("conf"); },
       "output 2 is 'conf'"},
      {"integer input",
       [](auto& m) {
         m.mutable_graph()->mutable_input(0)->mutable_type()->mutable_tensor_type()->set_elem_type(
             onnx::TensorProto::INT16);
       },
       "32-bit float"},
      {"old operator set", [](auto& m) { m.mutable_opset_import(0)->set_version(16); }, "operator set 16"},
      {"foreign domain only", [](auto& m) { m.mutable_opset_import(0)->set_domain("com.example"); },
       "no default operator set"},
      {"no graph", [](auto& m) { m.clear_graph(); }, "no graph"},
      {"sigmoid instead of relu",
       [](auto& m) { node(m, "/conv_layers/conv_layers.8/Relu").set_op_type("Sigmoid"); }, "Relu"},
      {"extra node",
       [](auto& m) {
         // The new node reads a value from the middle of the graph and nothing reads its own
         // output. The loader has to notice the branch even though the original chain is still
         // complete.
         auto* extra = m.mutable_graph()->add_node();
         extra->set_op_type("Identity");
         extra->set_name("extra");
         extra->add_input("/Log_output_0");
         extra->add_output("dangling");
       },
       "feed exactly one"},
      {"padding 383", [](auto& m) { setInt64(initializer(m, "/Reshape_1_output_0"), 1, 383); }, "padding"},
      {"hop 128", [](auto& m) { setInt64(initializer(m, "/Constant_8_output_0"), 0, 128); }, "hop"},
      {"two-sided STFT", [](auto& m) { node(m, "/STFT").mutable_attribute(0)->set_i(0); }, "one-sided"},
      {"wider bin slice", [](auto& m) { setInt64(initializer(m, "/Constant_16_output_0"), 0, 136); },
       "projection"},
      {"slice on the wrong axis", [](auto& m) { setInt64(initializer(m, "/Constant_14_output_0"), 0, 2); },
       "wrong axis"},
      {"slice axis at the integer limit",
       [](auto& m) {
         // The largest int64 must lead to the same refusal as axis 2 in the case above.
         setInt64(initializer(m, "/Constant_14_output_0"), 0, std::numeric_limits<std::int64_t>::max());
       },
       "wrong axis"},
      {"missing output channel",
       [](auto& m) {
         auto& t = initializer(m, "onnx::Conv_161");
         // The shape and the data shrink together, from 64 to 63 output channels, so the tensor is
         // consistent in itself. The mismatch shows only against the bias, which still has 64
         // values.
         t.set_dims(0, 63);
         t.mutable_raw_data()->resize(63 * 32 * 25 * 4);
       },
       "convolution 4 bias has shape [64], expected [63]"},
      {"short weight data",
       [](auto& m) { initializer(m, "onnx::Conv_158").mutable_raw_data()->resize(51196); },
       "holds 51196 bytes"},
      {"weights as doubles",
       [](auto& m) { initializer(m, "onnx::Conv_158").set_data_type(onnx::TensorProto::DOUBLE); },
       "32-bit floats"},
      {"not-a-number weight", [](auto& m) { setFloat(initializer(m, "onnx::Conv_155"), 17, std::nanf("")); },
       "not finite"},
      {"external weights",
       [](auto& m) { initializer(m, "onnx::Conv_152").set_data_location(onnx::TensorProto::EXTERNAL); },
       "external"},
      {"removed weights",
       [](auto& m) {
         // The size is read again on each pass, so deleting inside the loop does not run past the
         // end.
         auto* inits = m.mutable_graph()->mutable_initializer();
         for (int i = 0; i < inits->size(); ++i)
           if (inits->Get(i).name() == "freq_projection.weight") inits->DeleteSubrange(i, 1);
       },
       "projection weights"},
      {"last peak instead of first",
       [](auto& m) {
         // The choice between first and last matters only when two classes tie for the maximum. If
         // the attribute were absent the loop would change nothing, and the case would fail
         // because the model loads.
         auto* a = node(m, "/ArgMax").mutable_attribute();
         for (auto& attr : *a)
           if (attr.name() == "select_last_index") attr.set_i(1);
       },
       "first greatest"},
      {"strided convolution",
       [](auto& m) {
         // Only the first of the two strides becomes 2, so the loader has to look at each
         // direction.
         for (auto& attr : *node(m, "/conv_layers/conv_layers.3/Conv").mutable_attribute())
           if (attr.name() == "strides") attr.set_ints(0, 2);
       },
       "stride 1"},
      {"padding of the convolution",
       [](auto& m) {
         // Without padding, a 5 by 5 kernel would shrink the map by four rows and four frames.
         for (auto& attr : *node(m, "/conv_layers/conv_layers.0/Conv").mutable_attribute())
           if (attr.name() == "auto_pad") attr.set_s("VALID");
       },
       "auto_pad"},
      {"class indices shifted", [](auto& m) { setInt64(initializer(m, "/Constant_25_output_0"), 0, 1); },
       "measured from the peak"},
      {"softmax over frames", [](auto& m) { node(m, "/Softmax").mutable_attribute(0)->set_i(1); }, "softmax"},
  };
  // The file is parsed once, and each mutation works on its own copy, so no edit carries over into
  // the next case.
  const onnx::ModelProto original = realModel();
  for (const auto& mutation : mutations) {
    onnx::ModelProto model = original;
    mutation.apply(model);
    const auto loaded = PitchModel::load(serialise(model));
    EXPECT_FALSE(loaded) << mutation.name;
    // Looking for the fragment proves that the model was refused for the intended reason and not
    // for some other damage done by the edit. EXPECT lets the remaining mutations run after a
    // failure.
    EXPECT_NE(loaded.error.find(mutation.expectedError), std::string::npos)
        << mutation.name << ": " << loaded.error;
  }
}

// Counterpart of the refusals: these values may vary, and each is set to something the real file
// does not hold, so a constant built into the loader would show up.
TEST(ModelLoader, TakesTuningConstantsFromTheFile) {
  onnx::ModelProto model = realModel();
  setInt64(initializer(model, "/Constant_26_output_0"), 0, 4);      // class window half width
  setFloat(initializer(model, "/Constant_18_output_0"), 0, 1e-6f);  // magnitude epsilon
  setFloat(initializer(model, "/Constant_28_output_0"), 0, 1e-5f);  // confidence epsilon
  // A periodic Hann window starts at 0, so 0.25 can only have come from the file.
  setFloat(initializer(model, "onnx::STFT_171"), 0, 0.25f);         // first window value
  // Both ends of the slice move together, so 136 - 4 still gives the 132 bins the projection
  // needs. Moving the end alone gives 133 and is refused in the mutation list.
  setInt64(initializer(model, "/Constant_15_output_0"), 0, 4);      // bins 4..135
  setInt64(initializer(model, "/Constant_16_output_0"), 0, 136);
  const auto loaded = PitchModel::load(serialise(model));
  ASSERT_TRUE(loaded) << loaded.error;
  const auto& w = loaded.model->weights();
  EXPECT_EQ(w.classHalfWidth, 4u);
  EXPECT_FLOAT_EQ(w.magnitudeEpsilon, 1e-6f);
  EXPECT_FLOAT_EQ(w.confidenceEpsilon, 1e-5f);
  EXPECT_FLOAT_EQ(w.window[0], 0.25f);
  EXPECT_EQ(w.firstBin, 4u);
}

TEST(ModelLoader, AcceptsConstantsGivenAsConstantNodes) {
  onnx::ModelProto model = realModel();
  auto* inits = model.mutable_graph()->mutable_initializer();
  for (int i = 0; i < inits->size(); ++i) {
    if (inits->Get(i).name() != "/Constant_26_output_0") continue;
    // The node is appended at the end of the list, after the nodes that use its value, so the
    // loader has to find it by output name and not by position.
    auto* constant = model.mutable_graph()->add_node();
    constant->set_op_type("Constant");
    constant->set_name("half_width");
    // The output takes over the tensor's name, so the nodes that read it need no change.
    constant->add_output(inits->Get(i).name());
    auto* value = constant->add_attribute();
    value->set_name("value");
    value->set_type(onnx::AttributeProto::TENSOR);
    *value->mutable_t() = inits->Get(i);
    // The tensor is copied into the attribute first, because this call destroys it. Leaving it in
    // place would define the same name twice.
    inits->DeleteSubrange(i, 1);
    break;
  }
  const auto loaded = PitchModel::load(serialise(model));
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(loaded.model->weights().classHalfWidth, 9u);
}

}  // namespace
}  // namespace larkline
