#include "platform/pulse_connection.h"

#include <pulse/rtclock.h>

#include <algorithm>

#include "control/wake/ui_wake.h"
#include "platform/audio_error.h"

namespace larkline {

namespace {

struct PropListDeleter {
  void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};

struct OperationDeleter {
  void operator()(pa_operation* op) const { pa_operation_unref(op); }
};

bool usable(pa_context* c) {
  if (c == nullptr) return false;
  const auto state = pa_context_get_state(c);
  return state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED;
}

}  // namespace

void PulseConnection::ContextDeleter::operator()(pa_context* c) const {
  pa_context_set_state_callback(c, nullptr, nullptr);
  pa_context_set_subscribe_callback(c, nullptr, nullptr);
  pa_context_disconnect(c);
  pa_context_unref(c);
}

std::shared_ptr<PulseConnection> PulseConnection::create(std::string appName,
                                                         std::chrono::milliseconds timeout) {
  return std::make_shared<PulseConnection>(Private{}, std::move(appName), timeout);
}

PulseConnection::PulseConnection(Private, std::string appName, std::chrono::milliseconds timeout)
    : appName_(std::move(appName)), timeout_(timeout), mainloop_(pa_threaded_mainloop_new()) {
  if (!mainloop_) throw AudioError("PulseAudio: cannot create the main loop");
  pa_threaded_mainloop_set_name(mainloop_.get(), "larkline-audio");
  if (pa_threaded_mainloop_start(mainloop_.get()) < 0)
    throw AudioError("PulseAudio: cannot start the main loop");
}

PulseConnection::~PulseConnection() {
  {
    auto l = lock();
    context_.reset();
  }
  pa_threaded_mainloop_stop(mainloop_.get());
}

void PulseConnection::onContextState(pa_context* c, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  const auto state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY) connection->wasReady_ = true;
  if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && connection->wasReady_) {
    connection->wasReady_ = false;
    connection->notifyWatchers();  // the server went away: its devices with it
  }
  connection->signal();
}

void PulseConnection::onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t,
                                     void* self) {
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  const bool deviceCameOrWent =
      (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SINK) &&
      (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE);
  // A server change event carries, among others, a new default sink or source.
  const bool defaultsChanged = facility == PA_SUBSCRIPTION_EVENT_SERVER;
  if (deviceCameOrWent || defaultsChanged) static_cast<PulseConnection*>(self)->notifyWatchers();
}

void PulseConnection::notifyWatchers() {
  for (auto* watcher : watchers_) watcher->changed();
}

void PulseConnection::ensureConnected() {
  auto l = lock();
  ensureConnected(l);
}

void PulseConnection::ensureConnected(Lock& l) {
  if (usable(context_.get()) && pa_context_get_state(context_.get()) == PA_CONTEXT_READY) return;
  std::unique_ptr<pa_proplist, PropListDeleter> props(pa_proplist_new());
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, appName_.c_str());
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, "larkline");
  context_.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_.get()), appName_.c_str(),
                                              props.get()));
  if (!context_) throw AudioError("PulseAudio: cannot create a context");
  pa_context_set_state_callback(context_.get(), &PulseConnection::onContextState, this);
  if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    const std::string reason = lastError(l);
    context_.reset();
    throw AudioError("PulseAudio: " + reason);
  }
  const bool ready = waitFor(l, [this] { return pa_context_get_state(context_.get()) == PA_CONTEXT_READY; });
  if (!ready) {
    const std::string reason =
        usable(context_.get()) ? std::string("no answer from the sound server") : lastError(l);
    context_.reset();
    throw AudioError("PulseAudio: " + reason);
  }
  pa_context_set_subscribe_callback(context_.get(), &PulseConnection::onSubscription, this);
  const auto mask = static_cast<pa_subscription_mask_t>(
      PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
  if (!waitForOperation(l, pa_context_subscribe(context_.get(), mask, nullptr, nullptr))) {
    throw AudioError("PulseAudio: cannot subscribe to device changes: " + lastError(l));
  }
}

bool PulseConnection::alive(const Lock&) const { return usable(context_.get()); }

bool PulseConnection::connected() {
  auto l = lock();
  return context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
}

std::string PulseConnection::lastError(const Lock&) {
  if (!context_) return "no connection to the sound server";
  const int error = pa_context_errno(context_.get());
  // A failure with no error recorded was a wait that timed out or a connection that ended;
  // pa_strerror would call it "OK".
  if (error != PA_OK) return pa_strerror(error);
  return usable(context_.get()) ? "no answer from the sound server"
                                : "the connection to the sound server was lost";
}

bool PulseConnection::waitFor(Lock&, const std::function<bool()>& done) {
  if (done()) return true;
  struct Timer {
    bool fired = false;
    pa_threaded_mainloop* mainloop;
  } timer{false, mainloop_.get()};
  if (!context_) return false;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_.get());
  const auto usec =
      static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout_).count());
  pa_time_event* event = pa_context_rttime_new(
      context_.get(), pa_rtclock_now() + usec,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* t) {
        auto* self = static_cast<Timer*>(t);
        self->fired = true;
        pa_threaded_mainloop_signal(self->mainloop, 0);
      },
      &timer);
  bool satisfied = done();
  while (!satisfied && !timer.fired && usable(context_.get())) {
    pa_threaded_mainloop_wait(mainloop_.get());
    satisfied = done();
  }
  if (event != nullptr) api->time_free(event);
  return satisfied;
}

bool PulseConnection::waitForOperation(Lock& l, pa_operation* op) {
  if (op == nullptr) return false;
  std::unique_ptr<pa_operation, OperationDeleter> owned(op);
  pa_operation_set_state_callback(
      op, [](pa_operation*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this);
  const bool done = waitFor(l, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  if (!done) pa_operation_cancel(op);
  pa_operation_set_state_callback(op, nullptr, nullptr);
  return done && pa_operation_get_state(op) == PA_OPERATION_DONE;
}

std::optional<std::string> PulseConnection::moveSinkInput(Lock& l, std::uint32_t streamIndex,
                                                          const std::string& sink) {
  if (!usable(context_.get())) return lastError(l);
  int success = -1;  // -1: no answer yet
  const auto cb = [](pa_context*, int ok, void* out) { *static_cast<int*>(out) = ok; };
  const bool done = waitForOperation(
      l, pa_context_move_sink_input_by_name(context_.get(), streamIndex, sink.c_str(), cb, &success));
  if (done && success > 0) return std::nullopt;
  if (done && success == 0) {
    const int error = pa_context_errno(context_.get());
    return error != PA_OK ? std::string(pa_strerror(error))
                          : std::string("the sound server refused the move");
  }
  return lastError(l);
}

PulseServerInfo PulseConnection::serverInfo() {
  auto l = lock();
  ensureConnected(l);
  PulseServerInfo result;
  const auto cb = [](pa_context*, const pa_server_info* info, void* out) {
    auto* r = static_cast<PulseServerInfo*>(out);
    if (info->default_sink_name != nullptr) r->defaultSink = info->default_sink_name;
    if (info->default_source_name != nullptr) r->defaultSource = info->default_source_name;
    r->defaultRate = info->sample_spec.rate;
  };
  if (!waitForOperation(l, pa_context_get_server_info(context_.get(), cb, &result))) {
    throw AudioError("PulseAudio: cannot read the server information: " + lastError(l));
  }
  return result;
}

namespace {

PulseSourceInfo toSource(const pa_source_info& info) {
  return {info.index,
          info.name != nullptr ? info.name : "",
          info.description != nullptr ? info.description : "",
          info.monitor_of_sink != PA_INVALID_INDEX,
          info.sample_spec.rate,
          info.sample_spec.channels};
}

PulseSinkInfo toSink(const pa_sink_info& info) {
  return {info.index, info.name != nullptr ? info.name : "",
          info.description != nullptr ? info.description : "",
          info.monitor_source_name != nullptr ? info.monitor_source_name : "", info.sample_spec.rate};
}

}  // namespace

std::vector<PulseSourceInfo> PulseConnection::listSources() {
  auto l = lock();
  ensureConnected(l);
  std::vector<PulseSourceInfo> result;
  const auto cb = [](pa_context*, const pa_source_info* info, int eol, void* out) {
    if (eol == 0 && info != nullptr)
      static_cast<std::vector<PulseSourceInfo>*>(out)->push_back(toSource(*info));
  };
  if (!waitForOperation(l, pa_context_get_source_info_list(context_.get(), cb, &result))) {
    throw AudioError("PulseAudio: cannot list the inputs: " + lastError(l));
  }
  return result;
}

std::vector<PulseSinkInfo> PulseConnection::listSinks() {
  auto l = lock();
  ensureConnected(l);
  std::vector<PulseSinkInfo> result;
  const auto cb = [](pa_context*, const pa_sink_info* info, int eol, void* out) {
    if (eol == 0 && info != nullptr) static_cast<std::vector<PulseSinkInfo>*>(out)->push_back(toSink(*info));
  };
  if (!waitForOperation(l, pa_context_get_sink_info_list(context_.get(), cb, &result))) {
    throw AudioError("PulseAudio: cannot list the outputs: " + lastError(l));
  }
  return result;
}

std::optional<PulseSourceInfo> PulseConnection::findSource(const std::string& name) {
  for (auto& source : listSources()) {
    if (source.name == name) return source;
  }
  return std::nullopt;
}

std::optional<PulseSinkInfo> PulseConnection::findSink(const std::string& name) {
  for (auto& sink : listSinks()) {
    if (sink.name == name) return sink;
  }
  return std::nullopt;
}

std::unique_ptr<DeviceWatch> PulseConnection::watchDeviceChanges(std::function<void()> onChange) {
  try {
    ensureConnected();
  } catch (const AudioError&) {
    // Subscribed anyway: the next successful connection subscribes for every watcher.
  }
  return std::make_unique<DeviceWatch>(shared_from_this(), std::move(onChange));
}

DeviceWatch::DeviceWatch(std::shared_ptr<PulseConnection> connection, std::function<void()> onChange)
    : connection_(std::move(connection)), onChange_(std::move(onChange)) {
  wake_ = orAudioError([this] {
    return std::make_unique<UiWake>([this] {
      const auto handler = onChange_;  // the handler may destroy this watch
      handler();
    });
  });
  auto l = connection_->lock();
  connection_->watchers_.push_back(this);
}

DeviceWatch::~DeviceWatch() {
  {
    auto l = connection_->lock();
    auto& w = connection_->watchers_;
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
  }
  wake_.reset();
}

void DeviceWatch::changed() noexcept { wake_->notify(); }

}  // namespace larkline
