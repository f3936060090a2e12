// Reads a swift-f0 ONNX file: parses it with the ONNX protobuf definitions, walks the graph
// from its input to its outputs checking every node against the structure the engine computes,
// and collects the weights and constants into PitchModelWeights. Anything else is refused with
// a message naming what differs; no exception leaves this file.

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/engine/pitch_model.h"

namespace larkline {
namespace {

namespace contract = model_contract;

// Thrown inside this file only; load() turns it into LoadResult::error.
class ModelFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Being noreturn, it can end a function that returns a reference, as in constant() and
// otherInput(), without a dummy return value.
[[noreturn]] void fail(const std::string& what) { throw ModelFormatError(what); }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Writes a shape as "[8, 1, 5, 5]"; a scalar without dimensions gives "[]".
std::string dimsText(const onnx::TensorProto& t) {
  std::string text = "[";
  for (int i = 0; i < t.dims_size(); ++i) text += (i ? ", " : "") + std::to_string(t.dims(i));
  return text + "]";
}

// Number of elements of a tensor, refusing negative or absurd dimensions.
std::size_t elementCount(const onnx::TensorProto& t) {
  // Starting from 1 makes a tensor without dimensions count as one element, which is how a scalar
  // is stored. A dimension of 0 gives a count of 0.
  std::size_t count = 1;
  for (const auto d : t.dims()) {
    // Each dimension and the running product are held to 2^26, so a multiplication yields at most
    // 2^52 and cannot overflow a 64-bit size before the next check. Callers allocate from this
    // count, so the bound also limits what a file can make them reserve.
    if (d < 0 || d > (1 << 26)) fail("tensor " + quoted(t.name()) + " has an invalid shape " + dimsText(t));
    count *= static_cast<std::size_t>(d);
    if (count > (std::size_t{1} << 26)) fail("tensor " + quoted(t.name()) + " is too large");
  }
  return count;
}

void requireDims(const onnx::TensorProto& t, std::initializer_list<std::int64_t> dims,
                 const std::string& role) {
  // The number of dimensions is compared first; std::equal walks the expected list and would read
  // past the tensor's dimensions if that were longer.
  const bool same = static_cast<std::size_t>(t.dims_size()) == dims.size() &&
                    std::equal(dims.begin(), dims.end(), t.dims().begin());
  if (!same) {
    std::string expected = "[";
    std::size_t i = 0;
    for (const auto d : dims) expected += (i++ ? ", " : "") + std::to_string(d);
    fail(role + " has shape " + dimsText(t) + ", expected " + expected + "]");
  }
}

// A scalar is stored with shape [] or [1].
void requireScalar(const onnx::TensorProto& t, const std::string& role) {
  // The count alone would let [1, 1] through, so the number of dimensions is limited as well.
  if (elementCount(t) != 1 || t.dims_size() > 1)
    fail(role + " must be a single value, has shape " + dimsText(t));
}

// load() is given bytes only, with no directory against which an external file name could be
// resolved.
void requireInlineData(const onnx::TensorProto& t) {
  if (t.data_location() == onnx::TensorProto::EXTERNAL || t.external_data_size() > 0)
    fail("tensor " + quoted(t.name()) + " keeps its data in an external file, which is not supported");
}

// Copies a tensor's values out of the protobuf message, so the result does not depend on the
// message's lifetime. Type, shape and stored size are checked before anything is copied.
std::vector<float> floatValues(const onnx::TensorProto& t, const std::string& role) {
  requireInlineData(t);
  if (t.data_type() != onnx::TensorProto::FLOAT) fail(role + " must hold 32-bit floats");
  const std::size_t count = elementCount(t);
  std::vector<float> values(count);
  // A tensor carries its values either as raw bytes or in the typed field. Shape [2, 3] needs 24
  // raw bytes or 6 entries in float_data; a different size is refused, since the copy below trusts
  // the count from the shape.
  if (t.has_raw_data()) {
    if (t.raw_data().size() != count * sizeof(float))
      fail(role + " holds " + std::to_string(t.raw_data().size()) + " bytes, expected " +
           std::to_string(count * sizeof(float)));
    // The file is little-endian, as is every machine this program targets.
    if (count > 0) std::memcpy(values.data(), t.raw_data().data(), count * sizeof(float));
  } else {
    if (static_cast<std::size_t>(t.float_data_size()) != count)
      fail(role + " holds " + std::to_string(t.float_data_size()) + " values, expected " +
           std::to_string(count));
    std::copy(t.float_data().begin(), t.float_data().end(), values.begin());
  }
  // A NaN or infinity in a weight or constant would spread into each result computed from it, so
  // it is refused here, where the message can still name the tensor's role.
  for (const float v : values)
    if (!std::isfinite(v)) fail(role + " contains a value that is not finite");
  return values;
}

// The integer counterpart of floatValues(), used for axes, indices, shapes and sizes. Shape [4]
// needs 32 raw bytes or 4 entries in int64_data. Ranges are left to the callers, who know what
// each number is for.
std::vector<std::int64_t> int64Values(const onnx::TensorProto& t, const std::string& role) {
  requireInlineData(t);
  if (t.data_type() != onnx::TensorProto::INT64) fail(role + " must hold 64-bit integers");
  const std::size_t count = elementCount(t);
  std::vector<std::int64_t> values(count);
  if (t.has_raw_data()) {
    if (t.raw_data().size() != count * sizeof(std::int64_t))
      fail(role + " holds " + std::to_string(t.raw_data().size()) + " bytes, expected " +
           std::to_string(count * sizeof(std::int64_t)));
    if (count > 0) std::memcpy(values.data(), t.raw_data().data(), count * sizeof(std::int64_t));
  } else {
    if (static_cast<std::size_t>(t.int64_data_size()) != count)
      fail(role + " holds " + std::to_string(t.int64_data_size()) + " values, expected " +
           std::to_string(count));
    std::copy(t.int64_data().begin(), t.int64_data().end(), values.begin());
  }
  return values;
}

// requireScalar() has to come first: it guarantees one element, without which [0] would read from
// an empty vector.
std::int64_t int64Scalar(const onnx::TensorProto& t, const std::string& role) {
  requireScalar(t, role);
  return int64Values(t, role)[0];
}

float floatScalar(const onnx::TensorProto& t, const std::string& role) {
  requireScalar(t, role);
  return floatValues(t, role)[0];
}

// Node attributes by name; a missing attribute takes the operator's default.
class Attributes {
 public:
  // Keeps a reference to the node and pointers to its attributes, so the node must outlive this
  // object. A repeated name is refused because the map would otherwise keep one of the two values
  // and silently ignore the other.
  explicit Attributes(const onnx::NodeProto& node) : node_(node) {
    for (const auto& a : node.attribute()) {
      if (!byName_.emplace(a.name(), &a).second) fail(describe() + " repeats attribute " + quoted(a.name()));
    }
  }

  // Fails when the node carries an attribute outside `known`.
  void allowOnly(std::initializer_list<const char*> known) const {
    // An attribute the reader does not know might change what the operator computes, so its
    // presence is an error and not something to skip.
    for (const auto& entry : byName_) {
      const std::string& name = entry.first;
      const bool ok = std::any_of(known.begin(), known.end(), [&](const char* k) { return name == k; });
      if (!ok) fail(describe() + " has unsupported attribute " + quoted(name));
    }
  }

  // The fallback stands in for a missing attribute only. One that is present with another type
  // fails in find(), so a malformed file cannot pass as one using the default.
  std::int64_t intOr(const char* name, std::int64_t fallback) const {
    const auto* a = find(name, onnx::AttributeProto::INT);
    return a ? a->i() : fallback;
  }

  // Returns nullopt for a missing attribute, so the caller can apply the operator's default or, by
  // comparing with the required value, refuse the absence.
  std::optional<std::string> string(const char* name) const {
    const auto* a = find(name, onnx::AttributeProto::STRING);
    if (!a) return std::nullopt;
    return a->s();
  }

  std::optional<std::vector<std::int64_t>> ints(const char* name) const {
    const auto* a = find(name, onnx::AttributeProto::INTS);
    if (!a) return std::nullopt;
    return std::vector<std::int64_t>(a->ints().begin(), a->ints().end());
  }

 private:
  // A null result means absent; the accessors above rely on a non-null one having the type they
  // asked for, since reading another field of the message would yield just its default.
  const onnx::AttributeProto* find(const char* name, onnx::AttributeProto::AttributeType type) const {
    const auto it = byName_.find(name);
    if (it == byName_.end()) return nullptr;
    if (it->second->type() != type) fail(describe() + " attribute " + quoted(name) + " has the wrong type");
    return it->second;
  }
  std::string describe() const { return node_.op_type() + " node " + quoted(node_.name()); }

  const onnx::NodeProto& node_;
  std::unordered_map<std::string, const onnx::AttributeProto*> byName_;
};

// Index of the graph: who produces and who consumes each tensor, and which tensors are
// constants. Remembers which nodes the walk has matched, so that a node outside the expected
// structure is refused at the end.
class GraphIndex {
 public:
  // The maps hold pointers into the graph, which must stay alive and unchanged while the index is
  // used. Initializers are entered first because the check for doubly produced tensors below looks
  // them up.
  explicit GraphIndex(const onnx::GraphProto& graph) : graph_(graph) {
    for (const auto& t : graph.initializer()) {
      if (!initializers_.emplace(t.name(), &t).second)
        fail("initializer " + quoted(t.name()) + " is defined twice");
    }
    if (graph.sparse_initializer_size() > 0) fail("sparse initializers are not supported");
    for (const auto& node : graph.node()) {
      // An operator type is unique only within its domain: a custom "Conv" could compute something
      // else, so only the default domain, written as empty or "ai.onnx", is accepted.
      if (!node.domain().empty() && node.domain() != "ai.onnx")
        fail("node " + quoted(node.name()) + " belongs to operator domain " + quoted(node.domain()));
      for (const auto& out : node.output()) {
        // An empty name marks an optional output that is left out. Several nodes may have one, so
        // it must not count as a tensor produced twice.
        if (out.empty()) continue;
        if (initializers_.count(out) || !producers_.emplace(out, &node).second)
          fail("tensor " + quoted(out) + " is produced more than once");
      }
      // A node is entered once per input, so one that reads the same tensor twice, such as x * x,
      // counts as two consumers. onlyConsumer() therefore refuses it.
      for (const auto& in : node.input()) {
        if (!in.empty()) consumers_[in].push_back(&node);
      }
    }
  }

  std::size_t nodeCount() const { return static_cast<std::size_t>(graph_.node_size()); }
  std::size_t matchedCount() const { return matched_.size(); }

  const std::vector<const onnx::NodeProto*>& consumersOf(const std::string& tensor) const {
    // A static empty list gives the returned reference something lasting to point to when nobody
    // reads the tensor.
    static const std::vector<const onnx::NodeProto*> none;
    const auto it = consumers_.find(tensor);
    return it == consumers_.end() ? none : it->second;
  }

  // The one node reading `tensor`, which must be of type `op`.
  const onnx::NodeProto& onlyConsumer(const std::string& tensor, const char* op) {
    // Demanding a single reader rules out side branches: a tensor that also fed some other node
    // would mean the graph computes more than the walk follows. No reader at all fails too.
    const auto& users = consumersOf(tensor);
    if (users.size() != 1)
      fail("expected tensor " + quoted(tensor) + " to feed exactly one " + op + " node, it feeds " +
           std::to_string(users.size()));
    return expectNode(*users.front(), op);
  }

  // The one node of type `op` among the readers of `tensor`.
  const onnx::NodeProto& consumerOfType(const std::string& tensor, const char* op) {
    // Readers of other types are passed over here, so callers pair this with
    // requireConsumerCount(), which bounds how many readers there are in total.
    const onnx::NodeProto* found = nullptr;
    for (const auto* n : consumersOf(tensor)) {
      if (n->op_type() != op) continue;
      if (found) fail("tensor " + quoted(tensor) + " feeds more than one " + op + " node");
      found = n;
    }
    if (!found) fail("expected tensor " + quoted(tensor) + " to feed a " + op + " node");
    return expectNode(*found, op);
  }

  // Counts readers without marking them as matched; each still has to be reached by the walk
  // itself.
  void requireConsumerCount(const std::string& tensor, std::size_t count) const {
    if (consumersOf(tensor).size() != count)
      fail("tensor " + quoted(tensor) + " feeds " + std::to_string(consumersOf(tensor).size()) +
           " nodes, expected " + std::to_string(count));
  }

  // Marks a node as part of the expected structure. The walk's nodes, apart from constants, are
  // marked here, and a second visit fails, so one node cannot play two roles and matchedCount() is
  // a count of distinct nodes.
  const onnx::NodeProto& expectNode(const onnx::NodeProto& node, const char* op) {
    if (node.op_type() != op)
      fail("node " + quoted(node.name()) + " is a " + node.op_type() + ", expected " + op);
    if (!matched_.insert(&node).second)
      fail("node " + quoted(node.name()) + " takes part in the graph twice");
    return node;
  }

  // A constant: an initializer, or the output of a Constant node.
  const onnx::TensorProto& constant(const std::string& name, const std::string& role) {
    // Both ways of storing a constant are accepted, since exporters use either. The returned
    // reference points into the graph and stays valid as long as the graph does.
    if (const auto it = initializers_.find(name); it != initializers_.end()) return *it->second;
    if (const auto it = producers_.find(name);
        it != producers_.end() && it->second->op_type() == "Constant") {
      const auto& node = *it->second;
      if (node.attribute_size() != 1 || node.attribute(0).name() != "value" ||
          node.attribute(0).type() != onnx::AttributeProto::TENSOR)
        fail("Constant node " + quoted(node.name()) + " must hold one tensor 'value'");
      // Inserted directly and not through expectNode(), because several nodes may share one
      // constant. A Constant node that nobody asks for stays unmatched and makes readGraph()
      // refuse the file.
      matched_.insert(&node);
      return node.attribute(0).t();
    }
    fail(role + " (" + quoted(name) + ") must be a constant of the model");
  }

 private:
  const onnx::GraphProto& graph_;
  std::unordered_map<std::string, const onnx::TensorProto*> initializers_;
  std::unordered_map<std::string, const onnx::NodeProto*> producers_;
  std::unordered_map<std::string, std::vector<const onnx::NodeProto*>> consumers_;
  std::unordered_set<const onnx::NodeProto*> matched_;
};

// The index is checked before the protobuf accessor is called, so a node with too few inputs ends
// in a message instead of an access out of range.
const std::string& input(const onnx::NodeProto& node, int index) {
  if (index >= node.input_size()) fail(node.op_type() + " node " + quoted(node.name()) + " lacks an input");
  return node.input(index);
}

// Inputs beyond `count` are allowed only when they are empty (an omitted optional input).
void requireInputCount(const onnx::NodeProto& node, int minimum, int maximum) {
  // Only empty names at the end are dropped. With inputs "a", "", "b" the count is 3, because the
  // gap in the middle still holds a position.
  int used = node.input_size();
  while (used > 0 && node.input(used - 1).empty()) --used;
  if (used < minimum || used > maximum)
    fail(node.op_type() + " node " + quoted(node.name()) + " has " + std::to_string(used) + " inputs");
}

// Requiring one named output lets the walk follow a single tensor from node to node; a second
// output would be a result that the engine does not produce.
const std::string& output(const onnx::NodeProto& node) {
  if (node.output_size() != 1 || node.output(0).empty())
    fail(node.op_type() + " node " + quoted(node.name()) + " must have exactly one output");
  return node.output(0);
}

// The one node reading `tensor` with a single input, of type `op`, with attributes among `allowed`.
const onnx::NodeProto& unary(GraphIndex& g, const std::string& tensor, const char* op,
                             std::initializer_list<const char*> allowed = {}) {
  // Combines the checks for a stage without constants: a sole reader, one input, and no attribute
  // outside the allowed list. Values of allowed attributes are left to the caller, which is why
  // "perm" and "axis" are tested after the call.
  const auto& node = g.onlyConsumer(tensor, op);
  requireInputCount(node, 1, 1);
  if (node.input(0) != tensor)
    fail(std::string(op) + " node " + quoted(node.name()) + " reads the wrong tensor");
  Attributes(node).allowOnly(allowed);
  return node;
}

// The input of a two-input node that is not `known`; fails unless one input is `known`.
const std::string& otherInput(const onnx::NodeProto& node, const std::string& known) {
  // Add and Mul give the same result with their inputs swapped, so the known tensor may stand on
  // either side. Sub, Div and Pow are not read through this function, as their order matters.
  requireInputCount(node, 2, 2);
  if (node.input(0) == known) return node.input(1);
  if (node.input(1) == known) return node.input(0);
  fail(node.op_type() + " node " + quoted(node.name()) + " does not read " + quoted(known));
}

// Axis lists may be written from the end (-1) or from the start; `rank` resolves them. Only a
// negative axis is counted from the end, so a file's huge axis cannot overflow the sum.
bool sameAxis(std::int64_t axis, std::int64_t expected, std::int64_t rank) {
  // With rank 4 and expected axis 3, both 3 and -1 match, since -1 + 4 = 3.
  return axis == expected || (axis < 0 && axis + rank == expected);
}

void requireAxes(GraphIndex& g, const onnx::NodeProto& node, int index, std::int64_t expected,
                 std::int64_t rank) {
  // The axes must be constants: an axis computed at run time could not be checked here. Exactly
  // one is allowed, so [1, 2] fails even when it contains the expected axis.
  const auto axes =
      int64Values(g.constant(input(node, index), node.op_type() + " axes"), node.op_type() + " axes");
  if (axes.size() != 1 || !sameAxis(axes[0], expected, rank))
    fail(node.op_type() + " node " + quoted(node.name()) + " works on the wrong axis");
}

// Unsqueeze / Squeeze of one axis given as their second input (operator set 13 and later).
const std::string& expectAxisOp(GraphIndex& g, const onnx::NodeProto& node, std::int64_t axis,
                                std::int64_t rank) {
  // For Unsqueeze the rank is that of the result, for Squeeze that of the input, as a negative
  // axis counts from the shape that has the axis. Returning the output's name lets callers go
  // straight on to its consumer.
  requireInputCount(node, 2, 2);
  Attributes(node).allowOnly({});
  requireAxes(g, node, 1, axis, rank);
  return output(node);
}

// ReduceSum over the last axis of a [rows, classes] tensor, dropping it.
const std::string& expectReduceLast(GraphIndex& g, const onnx::NodeProto& node) {
  requireInputCount(node, 2, 2);
  const Attributes attrs(node);
  attrs.allowOnly({"keepdims", "noop_with_empty_axes"});
  // The operator keeps the reduced axis by default, so a missing keepdims fails as well. The later
  // stages expect one plain value per row.
  if (attrs.intOr("keepdims", 1) != 0) fail("ReduceSum node " + quoted(node.name()) + " must drop the axis");
  requireAxes(g, node, 1, 1, 2);
  return output(node);
}

// Expected values for checkConvAttributes(): {2, 5} for the spectrogram layers and {1, 1} for the
// projection.
struct ConvAttributesExpected {
  std::size_t spatialDims;  // 2 for the spectrogram convolutions, 1 for the projection
  std::int64_t kernel;
};

void checkConvAttributes(const onnx::NodeProto& node, const ConvAttributesExpected& expected) {
  // Accepts the various ways of writing a plain convolution: ungrouped, undilated, stride 1,
  // output as large as the input. Attributes left out count as their defaults; those present must
  // agree with what the engine computes.
  const Attributes attrs(node);
  attrs.allowOnly({"auto_pad", "dilations", "group", "kernel_shape", "pads", "strides"});
  const auto ones = std::vector<std::int64_t>(expected.spatialDims, 1);
  const std::string where = "Conv node " + quoted(node.name());
  if (attrs.intOr("group", 1) != 1) fail(where + " must not be grouped");
  if (const auto d = attrs.ints("dilations"); d && *d != ones) fail(where + " must not be dilated");
  if (const auto s = attrs.ints("strides"); s && *s != ones) fail(where + " must have stride 1");
  // A missing kernel_shape is fine because the size then follows from the weight tensor, whose
  // trailing dimensions the callers check themselves.
  if (const auto k = attrs.ints("kernel_shape");
      k && *k != std::vector<std::int64_t>(expected.spatialDims, expected.kernel))
    fail(where + " has an unexpected kernel shape");
  // "Same" output size: half the kernel on each side, given as SAME_UPPER / SAME_LOWER
  // (identical for an odd kernel) or as explicit pads.
  const std::int64_t half = expected.kernel / 2;
  // Kernel 5 needs 2 zeros per side, so pads must be [2, 2, 2, 2]. Kernel 1 needs none, so the
  // projection may leave pads out, while a spectrogram layer without pads and auto_pad is refused.
  const auto autoPad = attrs.string("auto_pad").value_or("NOTSET");
  if (autoPad == "SAME_UPPER" || autoPad == "SAME_LOWER") {
    if (attrs.ints("pads")) fail(where + " gives both auto_pad and pads");
  } else if (autoPad == "NOTSET") {
    const auto pads = attrs.ints("pads").value_or(std::vector<std::int64_t>(2 * expected.spatialDims, 0));
    if (pads != std::vector<std::int64_t>(2 * expected.spatialDims, half))
      fail(where + " must keep the output the size of its input");
  } else {
    fail(where + " has unsupported auto_pad " + quoted(autoPad));
  }
}

struct GraphOutputs {
  std::string pitch;
  std::string confidence;
};

void checkInterface(const onnx::GraphProto& graph) {
  // The names, types and shapes seen from outside are checked before the walk, which starts from
  // the input's name and ends by comparing the last tensors with the output names.
  if (graph.input_size() != 1)
    fail("the model must have exactly one input, it has " + std::to_string(graph.input_size()));
  const auto& in = graph.input(0);
  if (in.name() != contract::kInputName)
    fail("the model's input is " + quoted(in.name()) + ", expected '" + std::string(contract::kInputName) +
         "'");
  if (!in.type().has_tensor_type() || in.type().tensor_type().elem_type() != onnx::TensorProto::FLOAT)
    fail("the model's input must be a 32-bit float tensor");
  const auto& inShape = in.type().tensor_type().shape();
  // The batch must be declared as exactly 1, while the length must not be a fixed number: a model
  // exported for one particular length would not fit signals of varying length.
  if (!in.type().tensor_type().has_shape() || inShape.dim_size() != 2 || !inShape.dim(0).has_dim_value() ||
      inShape.dim(0).dim_value() != 1 || inShape.dim(1).has_dim_value())
    fail("the model's input must have shape [1, audio_length]");

  if (graph.output_size() != 2)
    fail("the model must have exactly two outputs, it has " + std::to_string(graph.output_size()));
  // The position counts as well as the name: pitch first, confidence second. Swapped outputs are
  // refused.
  const std::string_view names[] = {contract::kPitchOutputName, contract::kConfidenceOutputName};
  for (int i = 0; i < 2; ++i) {
    const auto& out = graph.output(i);
    if (out.name() != names[i])
      fail("output " + std::to_string(i + 1) + " is " + quoted(out.name()) + ", expected '" +
           std::string(names[i]) + "'");
    if (!out.type().has_tensor_type() || out.type().tensor_type().elem_type() != onnx::TensorProto::FLOAT)
      fail("output " + quoted(out.name()) + " must be a 32-bit float tensor");
    // An output's shape may be left undeclared. When it is there it must have two dimensions;
    // their sizes are not examined.
    if (out.type().tensor_type().has_shape() && out.type().tensor_type().shape().dim_size() != 2)
      fail("output " + quoted(out.name()) + " must have shape [batch, time_frames]");
  }
}

// The graph is read forward from the input, one stage at a time. Each reader names the nodes it
// expects next, checks their attributes and constant inputs, takes the constants into `w` and
// returns the tensor the next stage reads.

// Zero padding of the time axis: pads = [0, before, 0, after] on [1, N].
std::string readPadding(GraphIndex& g, PitchModelWeights& w) {
  // The input must feed the Pad node alone. The amounts are bounded and recorded here, not
  // compared with the contract's padding.
  const auto& pad = g.onlyConsumer(std::string(contract::kInputName), "Pad");
  requireInputCount(pad, 2, 3);
  const Attributes attrs(pad);
  attrs.allowOnly({"mode"});
  // Other modes, such as reflection, would put signal instead of zeros at the edges and change the
  // first and last frames.
  if (attrs.string("mode").value_or("constant") != "constant") fail("Pad must fill with a constant");
  if (input(pad, 0) != contract::kInputName) fail("Pad must read the model's input");
  const auto pads = int64Values(g.constant(input(pad, 1), "padding"), "padding");
  // The list holds the amounts before both axes, then those after: [0, 384, 0, 384] adds 384 zeros
  // at each end of the time axis. Negative amounts would cut samples off instead, and 2^20 caps
  // each side before the conversion to size_t.
  if (pads.size() != 4 || pads[0] != 0 || pads[2] != 0 || pads[1] < 0 || pads[3] < 0 || pads[1] > (1 << 20) ||
      pads[3] > (1 << 20))
    fail("the padding must add zeros to the time axis only");
  w.padBefore = static_cast<std::size_t>(pads[1]);
  w.padAfter = static_cast<std::size_t>(pads[3]);
  // The fill value is optional and zero when left out, so it is checked only if the file gives
  // one.
  if (pad.input_size() > 2 && !pad.input(2).empty() &&
      floatScalar(g.constant(pad.input(2), "padding value"), "padding value") != 0.0f)
    fail("the padding must add zeros");
  return output(pad);
}

// STFT(signal, frame_step, window, frame_length), one-sided.
std::string readStft(GraphIndex& g, PitchModelWeights& w, const std::string& padded) {
  // Takes hop, window and frame length from the node's constants. readLogMagnitude() later needs
  // w.frameLength to know how many bins the spectrum has.
  const auto& stft = g.onlyConsumer(padded, "STFT");
  requireInputCount(stft, 3, 4);
  const Attributes attrs(stft);
  attrs.allowOnly({"onesided"});
  // A one-sided transform gives frameLength / 2 + 1 bins, the count on which the range check of
  // the bin slice is based.
  if (attrs.intOr("onesided", 1) != 1) fail("the STFT must be one-sided");
  if (input(stft, 0) != padded) fail("the STFT must read the padded signal");
  const auto step = int64Scalar(g.constant(input(stft, 1), "STFT frame step"), "STFT frame step");
  const auto& windowTensor = g.constant(input(stft, 2), "STFT window");
  // floatValues() flattens any shape, so a two-dimensional window would pass as a longer vector
  // without this check.
  if (windowTensor.dims_size() != 1) fail("the STFT window must be a vector");
  w.window = floatValues(windowTensor, "STFT window");
  // The frame length is optional beside a window. Left out, it is the window's size; given, it
  // must agree with it.
  std::int64_t length = static_cast<std::int64_t>(w.window.size());
  if (stft.input_size() > 3 && !stft.input(3).empty())
    length = int64Scalar(g.constant(stft.input(3), "STFT frame length"), "STFT frame length");
  if (length != static_cast<std::int64_t>(w.window.size()))
    fail("the STFT window length differs from its frame length");
  // A step above the frame length would skip samples between frames. An empty window is refused
  // here too: with length 0, no step is both positive and within the length.
  if (step <= 0 || step > length) fail("the STFT frame step is out of range");
  w.hop = static_cast<std::size_t>(step);
  w.frameLength = static_cast<std::size_t>(length);
  return output(stft);
}

// [1, frames, bins, 2] -> [1, bins, frames, 2], then real and imaginary parts, squared: the
// two squares, in the order the graph lists their readers.
std::vector<std::string> readSquaredParts(GraphIndex& g, const std::string& spectrum) {
  const auto& transpose = unary(g, spectrum, "Transpose", {"perm"});
  // Comparing the optional with a vector makes a missing perm unequal, so it is refused; the
  // operator's default would reverse all the axes.
  if (Attributes(transpose).ints("perm") != std::vector<std::int64_t>{0, 2, 1, 3})
    fail("the spectrum must be transposed to [batch, bins, frames, 2]");
  g.requireConsumerCount(output(transpose), 2);
  std::vector<std::string> squares;
  std::vector<std::int64_t> parts;
  // The file may list the two readers in either order, so each part's index is collected and
  // judged after the loop. Calling expectNode() while iterating is fine, since it changes the set
  // of matched nodes and not the list of consumers.
  for (const auto* node : g.consumersOf(output(transpose))) {
    const auto& gather = g.expectNode(*node, "Gather");
    requireInputCount(gather, 2, 2);
    const Attributes attrs(gather);
    attrs.allowOnly({"axis"});
    if (input(gather, 0) != output(transpose) || !sameAxis(attrs.intOr("axis", 0), 3, 4))
      fail("the real and imaginary parts must be taken from the last axis");
    parts.push_back(int64Scalar(g.constant(input(gather, 1), "spectrum part index"), "spectrum part index"));
    const auto& pow = g.onlyConsumer(output(gather), "Pow");
    requireInputCount(pow, 2, 2);
    // Pow is not symmetric: the part must be the base and the constant 2 the exponent, or the node
    // would compute 2^x.
    if (input(pow, 0) != output(gather) ||
        floatScalar(g.constant(input(pow, 1), "exponent"), "exponent") != 2.0f)
      fail("the spectrum parts must be squared");
    squares.push_back(output(pow));
  }
  // Sorted, the indices must be 0 and 1. Two readers of the same part would give [0, 0] or [1, 1]
  // and fail. The order of the squares does not matter, as they are only added.
  std::sort(parts.begin(), parts.end());
  if (parts != std::vector<std::int64_t>{0, 1})
    fail("the magnitude must use the real and the imaginary part");
  return squares;
}

// |X| = sqrt(re^2 + im^2), keep bins [first, end), ln(|X| + eps), then a channel axis.
std::string readLogMagnitude(GraphIndex& g, PitchModelWeights& w, const std::vector<std::string>& squares) {
  // The sum is reached from the first square, and its other input must be the second. Either order
  // will do.
  const auto& sum = g.onlyConsumer(squares[0], "Add");
  if (otherInput(sum, squares[0]) != squares[1]) fail("the squared parts must be added");
  const auto& sqrt = unary(g, output(sum), "Sqrt");
  const auto& slice = g.onlyConsumer(output(sqrt), "Slice");
  requireInputCount(slice, 3, 5);
  const auto starts = int64Values(g.constant(input(slice, 1), "bin slice start"), "bin slice start");
  const auto ends = int64Values(g.constant(input(slice, 2), "bin slice end"), "bin slice end");
  // Without axes a slice starts at the first axis, which here is the batch, so the axis must be
  // given. It is axis 1, the bins, of [1, bins, frames].
  if (slice.input_size() < 4 || slice.input(3).empty()) fail("the bin slice must name its axis");
  requireAxes(g, slice, 3, 1, 3);
  if (slice.input_size() > 4 && !slice.input(4).empty()) {
    const auto steps = int64Values(g.constant(slice.input(4), "bin slice step"), "bin slice step");
    if (steps != std::vector<std::int64_t>{1}) fail("the bin slice must take every bin");
  }
  // For a frame length of 1024 the spectrum has 513 bins.
  const auto binsInSpectrum = static_cast<std::int64_t>(w.frameLength / 2 + 1);
  // Ends counted from the back, or beyond the spectrum in the sense of "to the end", are not
  // resolved but refused. Start 3 and end 135 give firstBin 3 and binCount 132.
  if (starts.size() != 1 || ends.size() != 1 || starts[0] < 0 || ends[0] <= starts[0] ||
      ends[0] > binsInSpectrum)
    fail("the bin slice is out of range");
  w.firstBin = static_cast<std::size_t>(starts[0]);
  w.binCount = static_cast<std::size_t>(ends[0] - starts[0]);

  // The small constant keeps the logarithm finite at silent bins, where ln(0) would be minus
  // infinity. Its value is taken from the file so that the engine reproduces the model's own
  // numbers.
  const auto& addEps = g.onlyConsumer(output(slice), "Add");
  w.magnitudeEpsilon =
      floatScalar(g.constant(otherInput(addEps, output(slice)), "magnitude epsilon"), "magnitude epsilon");
  const auto& log = unary(g, output(addEps), "Log");
  // Adds the channel axis that the two-dimensional convolutions expect: [1, bins, frames] becomes
  // [1, 1, bins, frames].
  const auto& addChannel = g.onlyConsumer(output(log), "Unsqueeze");
  return expectAxisOp(g, addChannel, 1, 4);
}

// Five 5 x 5 convolutions, each followed by a rectifier.
std::string readConvolutions(GraphIndex& g, PitchModelWeights& w, std::string current) {
  // Each pass starts from the tensor the previous one returned, so w.conv ends up in the order of
  // computation. The number of layers is fixed: a sixth Conv would meet the next stage, which
  // expects a Squeeze.
  for (std::size_t layer = 0; layer < contract::kConvLayers; ++layer) {
    const auto& conv = g.onlyConsumer(current, "Conv");
    const std::string role = "convolution " + std::to_string(layer + 1);
    requireInputCount(conv, 3, 3);
    if (input(conv, 0) != current) fail(role + " must read the previous layer");
    checkConvAttributes(conv, {2, static_cast<std::int64_t>(contract::kKernel)});
    const auto& weightTensor = g.constant(input(conv, 1), role + " weights");
    if (weightTensor.dims_size() != 4)
      fail(role + " weights must be 4-dimensional, have shape " + dimsText(weightTensor));
    ConvLayerWeights cw;
    // The dimensions have not been validated yet, so a negative one is raised to 0 before the
    // cast, which would turn it into a huge count. floatValues() then refuses the tensor for its
    // shape.
    cw.outChannels = static_cast<std::size_t>(std::max<std::int64_t>(weightTensor.dims(0), 0));
    cw.inChannels = static_cast<std::size_t>(std::max<std::int64_t>(weightTensor.dims(1), 0));
    const auto k = static_cast<std::int64_t>(contract::kKernel);
    // The first two dimensions are compared with themselves, which pins only the 5 x 5 kernel. The
    // channel counts are recorded as the file gives them.
    requireDims(weightTensor, {weightTensor.dims(0), weightTensor.dims(1), k, k}, role + " weights");
    cw.weights = floatValues(weightTensor, role + " weights");
    const auto& biasTensor = g.constant(input(conv, 2), role + " bias");
    // One bias per output channel, the first dimension of the weights.
    requireDims(biasTensor, {weightTensor.dims(0)}, role + " bias");
    cw.bias = floatValues(biasTensor, role + " bias");
    w.conv.push_back(std::move(cw));
    const auto& relu = unary(g, output(conv), "Relu");
    current = output(relu);
  }
  return current;
}

// [1, 1, bins, frames] -> [1, bins, frames]; 1 x 1 projection to the classes; softmax over them.
// Returns the class probabilities, [batch, frames, classes].
std::string readClassProbabilities(GraphIndex& g, PitchModelWeights& w, const std::string& features) {
  // Dropping the single channel turns [1, 1, bins, frames] into [1, bins, frames], so that the
  // projection treats the bins as its input channels. The last layer must therefore have one
  // output channel.
  const auto& dropChannel = g.onlyConsumer(features, "Squeeze");
  const std::string current = expectAxisOp(g, dropChannel, 1, 4);
  const auto& projection = g.onlyConsumer(current, "Conv");
  requireInputCount(projection, 3, 3);
  if (input(projection, 0) != current) fail("the projection must read the last convolution");
  checkConvAttributes(projection, {1, 1});
  const auto& weightTensor = g.constant(input(projection, 1), "projection weights");
  if (weightTensor.dims_size() != 3)
    fail("projection weights must be 3-dimensional, have shape " + dimsText(weightTensor));
  // Only the kernel size of 1 is pinned here. The number of classes is whatever the file holds,
  // and readGraph() takes it from the length of the bias.
  requireDims(weightTensor, {weightTensor.dims(0), weightTensor.dims(1), 1}, "projection weights");
  w.projectionWeight = floatValues(weightTensor, "projection weights");
  const auto& biasTensor = g.constant(input(projection, 2), "projection bias");
  requireDims(biasTensor, {weightTensor.dims(0)}, "projection bias");
  w.projectionBias = floatValues(biasTensor, "projection bias");
  // Each kept bin is one input channel of the projection, so both counts must agree. w.binCount
  // was set by readLogMagnitude(), which has to run before.
  if (static_cast<std::size_t>(weightTensor.dims(1)) != w.binCount)
    fail("the projection reads " + std::to_string(weightTensor.dims(1)) + " rows, the spectrogram has " +
         std::to_string(w.binCount));

  // Brings the scores from [1, classes, frames] to [1, frames, classes], so that the classes of
  // one frame lie side by side. A missing perm is refused.
  const auto& toFrames = unary(g, output(projection), "Transpose", {"perm"});
  if (Attributes(toFrames).ints("perm") != std::vector<std::int64_t>{0, 2, 1})
    fail("the class scores must be transposed to [batch, frames, classes]");
  const auto& softmax = unary(g, output(toFrames), "Softmax", {"axis"});
  // The last axis is the operator's default, so a missing attribute is accepted. A softmax over
  // the frames would make the probabilities of one frame depend on the others.
  if (!sameAxis(Attributes(softmax).intOr("axis", -1), 2, 3)) fail("the softmax must run over the classes");
  return output(softmax);
}

// probabilities as [batch * frames, classes]
std::string readClassRows(GraphIndex& g, const std::string& probabilities, std::int64_t classes) {
  // The two readers are this Reshape and the Shape node that readOutputs() uses to restore the
  // frame layout.
  g.requireConsumerCount(probabilities, 2);
  const auto& flatten = g.consumerOfType(probabilities, "Reshape");
  requireInputCount(flatten, 2, 2);
  // The -1 lets the row count follow from the data: 1 x 50 frames with 200 classes give [50, 200].
  // The class count must be written out and equal the projection's.
  if (Attributes(flatten).intOr("allowzero", 0) != 0 ||
      int64Values(g.constant(input(flatten, 1), "class table shape"), "class table shape") !=
          std::vector<std::int64_t>{-1, classes})
    fail("the probabilities must be flattened to [rows, classes]");
  std::string rows = output(flatten);
  // The three readers are ArgMax and Mul, matched in readClassWindow(), and Shape, matched in
  // readPitchAndConfidence().
  g.requireConsumerCount(rows, 3);
  return rows;
}

// Window of classes around the first peak: |index - argmax| <= half width. Returns the
// probabilities masked by it.
std::string readClassWindow(GraphIndex& g, PitchModelWeights& w, const std::string& rows,
                            std::int64_t classes) {
  const auto& argmax = g.consumerOfType(rows, "ArgMax");
  {
    const Attributes attrs(argmax);
    attrs.allowOnly({"axis", "keepdims", "select_last_index"});
    requireInputCount(argmax, 1, 1);
    // With a tie the first class wins: for 0.1, 0.4, 0.4 the peak is index 1. keepdims must be
    // given as 0, since its default of 1 would keep the axis that the following Unsqueeze adds.
    if (!sameAxis(attrs.intOr("axis", 0), 1, 2) || attrs.intOr("keepdims", 1) != 0 ||
        attrs.intOr("select_last_index", 0) != 0)
      fail("the peak must be the first greatest class of each row");
  }
  // The peak becomes a column [rows, 1], which the subtraction broadcasts against the list of
  // class indices to give [rows, classes].
  const auto& peakColumn = g.onlyConsumer(output(argmax), "Unsqueeze");
  const auto& distance = g.onlyConsumer(expectAxisOp(g, peakColumn, 1, 2), "Sub");
  {
    requireInputCount(distance, 2, 2);
    // The constant must be exactly 0, 1, 2 and so on, one per class. With any other list the
    // distances would no longer be measured in classes, and a half width would not describe the
    // window.
    const auto indices = int64Values(g.constant(input(distance, 0), "class indices"), "class indices");
    bool isRange = static_cast<std::int64_t>(indices.size()) == classes;
    for (std::size_t i = 0; isRange && i < indices.size(); ++i)
      isRange = indices[i] == static_cast<std::int64_t>(i);
    if (!isRange || input(distance, 1) != output(peakColumn))
      fail("the class window must be measured from the peak");
  }
  // Traced for a peak at 50 and a half width of 4: the distances run 50, 49 and so on down to 0
  // and up again, and classes 46 to 54 pass the comparison.
  const auto& absolute = unary(g, output(distance), "Abs");
  const auto& within = g.onlyConsumer(output(absolute), "LessOrEqual");
  {
    requireInputCount(within, 2, 2);
    // The comparison has a direction: swapped inputs would keep the classes outside the window.
    if (input(within, 0) != output(absolute)) fail("the class window must compare the distance");
    const auto half =
        int64Scalar(g.constant(input(within, 1), "class window half width"), "class window half width");
    // A half width of 0 keeps the peak alone. One as large as the class count is refused; classes
    // - 1 already covers each class from any peak.
    if (half < 0 || half >= classes) fail("the class window half width is out of range");
    w.classHalfWidth = static_cast<std::size_t>(half);
  }
  const auto& mask = unary(g, output(within), "Cast", {"to"});
  // The cast turns true into 1 and false into 0, so the multiplication below keeps or clears each
  // probability. The fallback of 0 is not a valid type, so a missing attribute fails.
  if (Attributes(mask).intOr("to", 0) != onnx::TensorProto::FLOAT)
    fail("the class window must become a float mask");
  const auto& windowed = g.consumerOfType(rows, "Mul");
  if (otherInput(windowed, rows) != output(mask))
    fail("the probabilities must be masked by the class window");
  // The mask may feed nothing but the multiplication.
  g.requireConsumerCount(output(mask), 1);
  return output(windowed);
}

// The two per-row results before they are reshaped to [batch, frames].
struct RowResults {
  std::string confidence;
  const onnx::NodeProto* confidenceColumn = nullptr;  // the reader that normalises by it
  std::string pitch;
};

// confidence = sum of the windowed probabilities;
// pitch = sum(windowed / (confidence + eps) * centres).
RowResults readPitchAndConfidence(GraphIndex& g, PitchModelWeights& w, const std::string& rows,
                                  const std::string& windowed, std::int64_t classes) {
  RowResults results;
  // The two readers are the sum that gives the confidence and the division that normalises the
  // window.
  g.requireConsumerCount(windowed, 2);
  const auto& confidenceSum = g.consumerOfType(windowed, "ReduceSum");
  results.confidence = expectReduceLast(g, confidenceSum);
  // One reader leads to the division below, the other to the model's output. The first is
  // remembered in confidenceColumn so that readOutputs() can tell them apart.
  g.requireConsumerCount(results.confidence, 2);
  const auto& confidenceColumn = g.consumerOfType(results.confidence, "Unsqueeze");
  results.confidenceColumn = &confidenceColumn;
  // The constant is added to the divisor only; the confidence that leaves the model is the plain
  // sum.
  const auto& addEpsilon = g.onlyConsumer(expectAxisOp(g, confidenceColumn, 1, 2), "Add");
  w.confidenceEpsilon =
      floatScalar(g.constant(otherInput(addEpsilon, output(confidenceColumn)), "confidence epsilon"),
                  "confidence epsilon");
  const auto& normalise = g.onlyConsumer(output(addEpsilon), "Div");
  requireInputCount(normalise, 2, 2);
  // Division has a direction, so both positions are checked: window above, confidence below.
  if (input(normalise, 0) != windowed || input(normalise, 1) != output(addEpsilon))
    fail("the windowed probabilities must be divided by the confidence");
  // The rows' own shape stretches the class centres from [classes] to [rows, classes]. The engine
  // has no need for this step, but its nodes must be matched or the final count would not add up.
  const auto& rowsShape = g.consumerOfType(rows, "Shape");
  Attributes(rowsShape).allowOnly({});
  requireInputCount(rowsShape, 1, 1);
  const auto& expand = g.onlyConsumer(output(rowsShape), "Expand");
  requireInputCount(expand, 2, 2);
  if (input(expand, 1) != output(rowsShape)) fail("the class centres must be expanded to the rows");
  const auto& centresTensor = g.constant(input(expand, 0), "class centres");
  // One centre per class, otherwise the weighted sum would pair probabilities with the wrong
  // pitches.
  requireDims(centresTensor, {classes}, "class centres");
  w.classCentresHz = floatValues(centresTensor, "class centres");
  // The pitch is the mean of the centres weighted by the window. Probabilities 0.2 and 0.6 at 100
  // and 110 Hz give a confidence of 0.8 and a pitch of 86 / 0.8 = 107.5 Hz, apart from the
  // epsilon.
  const auto& weighted = g.onlyConsumer(output(normalise), "Mul");
  if (otherInput(weighted, output(normalise)) != output(expand))
    fail("the class centres must weight the window");
  g.requireConsumerCount(output(expand), 1);
  const auto& pitchSum = g.onlyConsumer(output(weighted), "ReduceSum");
  results.pitch = expectReduceLast(g, pitchSum);
  return results;
}

// Both results reshaped to [batch, frames], the shape taken from the probabilities, as the
// model's two outputs.
void readOutputs(GraphIndex& g, const std::string& probabilities, const RowResults& results) {
  const auto& frameShape = g.consumerOfType(probabilities, "Shape");
  Attributes(frameShape).allowOnly({});
  requireInputCount(frameShape, 1, 1);
  // One reader takes the batch size, the other the frame count; each index is allowed once.
  g.requireConsumerCount(output(frameShape), 2);
  // Indexed by what each Gather takes, 0 for the batch and 1 for the frames, so the order of the
  // nodes in the file does not matter. An entry already filled reveals a repeated index, and with
  // two readers both entries are set after the loop.
  std::vector<std::string> shapeParts(2);
  for (const auto* node : g.consumersOf(output(frameShape))) {
    const auto& gather = g.expectNode(*node, "Gather");
    requireInputCount(gather, 2, 2);
    if (!sameAxis(Attributes(gather).intOr("axis", 0), 0, 1))
      fail("the frame shape must be gathered from its only axis");
    const auto index = int64Scalar(g.constant(input(gather, 1), "frame shape index"), "frame shape index");
    if (index < 0 || index > 1 || !shapeParts[static_cast<std::size_t>(index)].empty())
      fail("the frame shape must take the batch and the frame count");
    // The gathered number is a scalar; it becomes a one-element list so that Concat can join the
    // two.
    const auto& column = g.onlyConsumer(output(gather), "Unsqueeze");
    shapeParts[static_cast<std::size_t>(index)] = expectAxisOp(g, column, 0, 1);
  }
  const auto& concat = g.onlyConsumer(shapeParts[0], "Concat");
  // Here the order is fixed: [frames, batch] has the same number of elements but would be another
  // shape.
  if (concat.input_size() != 2 || concat.input(0) != shapeParts[0] || concat.input(1) != shapeParts[1] ||
      !sameAxis(Attributes(concat).intOr("axis", 0), 0, 1))
    fail("the output shape must be [batch, frames]");
  // The shape serves both results, so its readers are the two Reshape nodes below.
  g.requireConsumerCount(output(concat), 2);

  const auto& pitchReshape = g.onlyConsumer(results.pitch, "Reshape");
  requireInputCount(pitchReshape, 2, 2);
  // Comparing the output's name with the contract ties the tensor found by the walk to the one the
  // model declares as its pitch.
  if (input(pitchReshape, 1) != output(concat) || Attributes(pitchReshape).intOr("allowzero", 0) != 0 ||
      output(pitchReshape) != contract::kPitchOutputName)
    fail("output '" + std::string(contract::kPitchOutputName) + "' must be the reshaped result");
  // The confidence feeds the normalisation and its own output.
  const onnx::NodeProto* reshape = nullptr;
  // The confidence has exactly two readers, checked in readPitchAndConfidence(), so what is left
  // besides the remembered column is the one leading to the output.
  for (const auto* n : g.consumersOf(results.confidence))
    if (n != results.confidenceColumn) reshape = n;
  if (!reshape) fail("output 'confidence' must be the reshaped result");
  g.expectNode(*reshape, "Reshape");
  // The node is known to read the confidence, and its second input is the shape, so its first
  // input must be the confidence.
  if (reshape->input_size() != 2 || reshape->input(1) != output(concat) ||
      Attributes(*reshape).intOr("allowzero", 0) != 0 || output(*reshape) != contract::kConfidenceOutputName)
    fail("output 'confidence' must be the reshaped result");
}

// The stages run in the order of the graph, and later ones depend on what earlier ones stored: the
// bin slice needs the frame length, the projection the bin count, and the class stages the number
// of classes.
PitchModelWeights readGraph(const onnx::GraphProto& graph) {
  checkInterface(graph);
  GraphIndex g(graph);
  PitchModelWeights w;
  const std::string padded = readPadding(g, w);
  const std::string spectrum = readStft(g, w, padded);
  const std::vector<std::string> squares = readSquaredParts(g, spectrum);
  const std::string logMagnitude = readLogMagnitude(g, w, squares);
  const std::string features = readConvolutions(g, w, logMagnitude);
  const std::string probabilities = readClassProbabilities(g, w, features);
  // floatValues() checked the bias against its shape, so its length is the number of classes.
  const auto classes = static_cast<std::int64_t>(w.projectionBias.size());
  const std::string rows = readClassRows(g, probabilities, classes);
  const std::string windowed = readClassWindow(g, w, rows, classes);
  const RowResults results = readPitchAndConfidence(g, w, rows, windowed, classes);
  readOutputs(g, probabilities, results);
  // The walk can only object to what it meets. Comparing the counts also catches nodes it never
  // reached, such as an unused branch or a Constant that nobody reads.
  if (g.matchedCount() != g.nodeCount())
    fail("the graph has " + std::to_string(g.nodeCount() - g.matchedCount()) +
         " node(s) outside the expected structure");
  return w;
}

void checkModelHeader(const onnx::ModelProto& model) {
  // Runs before the graph is walked, so that a file with no usable content or with an unsuitable
  // operator set gets a plain message instead of a complaint about some missing node.
  if (!model.has_graph()) fail("the file holds no graph");
  if (model.graph().node_size() == 0) fail("the graph has no nodes");
  bool hasDefaultOpset = false;
  for (const auto& opset : model.opset_import()) {
    // An empty domain and "ai.onnx" are two spellings of the default set. Operator sets of other
    // domains are passed over here; a node using one is refused by GraphIndex.
    if (opset.domain().empty() || opset.domain() == "ai.onnx") {
      hasDefaultOpset = true;
      if (opset.version() < contract::kMinOpsetVersion)
        fail("the model uses operator set " + std::to_string(opset.version()) +
             ", which has no STFT (needs " + std::to_string(contract::kMinOpsetVersion) + " or later)");
    }
  }
  if (!hasDefaultOpset) fail("the model imports no default operator set");
}

}  // namespace

// Turns each failure into a LoadResult with a message. The result of fromWeights() is passed on,
// with the same prefix as the errors of the graph walk.
LoadResult PitchModel::load(std::span<const std::byte> bytes) {
  const std::string prefix = "invalid pitch model: ";
  try {
    if (bytes.empty()) return {nullptr, prefix + "the file is empty"};
    // The parser takes the size as an int, so a larger buffer must be refused before the cast
    // below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return {nullptr, prefix + "the file is too large"};
    onnx::ModelProto model;
    if (!model.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
      return {nullptr, prefix + "the file is not an ONNX model (protobuf parsing failed)"};
    checkModelHeader(model);
    LoadResult result = fromWeights(readGraph(model.graph()));
    if (!result) result.error = prefix + result.error;
    return result;
  } catch (const ModelFormatError& e) {
    return {nullptr, prefix + e.what()};
  } catch (const std::bad_alloc&) {
    // Both specific handlers must stand before the general one, since ModelFormatError and
    // std::bad_alloc derive from std::exception and would otherwise be caught there.
    return {nullptr, "out of memory while loading the pitch model"};
  } catch (const std::exception& e) {
    return {nullptr, std::string("pitch model could not be loaded: ") + e.what()};
  }
}

LoadResult PitchModel::loadFile(const std::filesystem::path& path) {
  try {
    // With an error code the file system calls report failure through it instead of throwing. A
    // missing path, a directory and an unreadable entry are all reported as not found.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
      return {nullptr, "pitch model file not found: " + path.string()};
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return {nullptr, "cannot read pitch model file " + path.string() + ": " + ec.message()};
    // The same limit as in load(), applied before a buffer of that size is allocated.
    if (size > static_cast<std::uintmax_t>(INT_MAX))
      return {nullptr, "pitch model file is too large: " + path.string()};
    std::ifstream in(path, std::ios::binary);
    std::vector<std::byte> bytes(static_cast<std::size_t>(size));
    // A file that has shrunk since its size was taken makes the read fail, so a partly filled
    // buffer is never parsed. An empty file passes, and load() reports it as empty.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
      return {nullptr, "cannot read pitch model file " + path.string()};
    return load(bytes);
  } catch (const std::bad_alloc&) {
    return {nullptr, "out of memory while loading the pitch model"};
  } catch (const std::exception& e) {
    return {nullptr, std::string("pitch model could not be loaded: ") + e.what()};
  }
}

}  // namespace larkline
