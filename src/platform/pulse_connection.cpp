/*
 * Keeps one client context on a PulseAudio threaded main loop and offers its queries twice: as
 * calls that block and as coroutines that leave the UI thread running. PulseAudio's callbacks run
 * on the loop's own thread, write into a result owned by the waiting call, and end in signal(),
 * which wakes blocked threads and suspended tasks alike. Each waiter then tests its own condition
 * again, so one signal serves them all. The context and the watcher list are touched only under
 * the main loop lock, while the list of waiting tasks belongs to the UI thread and needs none. A
 * connection must be ready, then subscribed to device events, before a query is sent.
 */
#include "platform/pulse_connection.h"

#include <pulse/rtclock.h>

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <algorithm>

#include "control/wake/ui_wake.h"
#include "platform/audio_error.h"

namespace larkline {

namespace {

struct PropListDeleter {
  void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};

// Drops this side's reference only. An operation still running goes on after it, so a caller that
// gives up must cancel first.
struct OperationDeleter {
  void operator()(pa_operation* op) const { pa_operation_unref(op); }
};

// A context that is still connecting counts as usable; only a null, failed or terminated one does
// not. Callers that need a finished handshake must compare with PA_CONTEXT_READY themselves.
bool usable(pa_context* c) {
  if (c == nullptr) return false;
  const auto state = pa_context_get_state(c);
  return state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED;
}

}  // namespace

// Needs the main loop lock. The callbacks are cleared first because disconnecting changes the
// state to terminated, which would otherwise call onContextState for a context being discarded and
// report a lost server to the watchers.
void PulseConnection::ContextDeleter::operator()(pa_context* c) const {
  pa_context_set_state_callback(c, nullptr, nullptr);
  pa_context_set_subscribe_callback(c, nullptr, nullptr);
  pa_context_disconnect(c);
  pa_context_unref(c);
}

// Tasks and device watches call shared_from_this(), which works only when a shared_ptr owns the
// object.
std::shared_ptr<PulseConnection> PulseConnection::create(std::string appName,
                                                         std::chrono::milliseconds timeout) {
  return std::make_shared<PulseConnection>(Private{}, std::move(appName), timeout);
}

// Starts the loop thread but does not contact the server; the first ensureConnected or
// connectAsync does that.
PulseConnection::PulseConnection(Private, std::string appName, std::chrono::milliseconds timeout)
    : appName_(std::move(appName)), timeout_(timeout), mainloop_(pa_threaded_mainloop_new()) {
  if (!mainloop_) throw AudioError("PulseAudio: cannot create the main loop");
  pa_threaded_mainloop_set_name(mainloop_.get(), "larkline-audio");
  if (pa_threaded_mainloop_start(mainloop_.get()) < 0)
    throw AudioError("PulseAudio: cannot start the main loop");
}

// The context goes while the lock is held, but the lock is released before the stop: stopping
// joins the loop thread, which needs the lock to finish, so holding it here would deadlock.
PulseConnection::~PulseConnection() {
  {
    auto l = lock();
    context_.reset();
  }
  pa_threaded_mainloop_stop(mainloop_.get());
}

// Runs on the loop thread with the lock held. Watchers hear of a failure only if the context had
// been ready, and once per connection, so a first attempt that fails stays silent for them. The
// signal is sent on each state change, since waiters look for both readiness and failure.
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
  // The event packs the object kind and what happened to it into one number. For example 0x21
  // splits into source (1) and removed (0x20) and is reported, while 0x11 is a change to an
  // existing source, such as its volume, and is ignored.
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  const bool deviceCameOrWent =
      (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SINK) &&
      (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE);
  // A server change event carries, among others, a new default sink or source.
  const bool defaultsChanged = facility == PA_SUBSCRIPTION_EVENT_SERVER;
  if (deviceCameOrWent || defaultsChanged) static_cast<PulseConnection*>(self)->notifyWatchers();
}

// Called with the lock held, which keeps the list stable. changed() only triggers a wake, so no
// handler runs here and none can alter the list during the loop.
void PulseConnection::notifyWatchers() {
  for (auto* watcher : watchers_) watcher->changed();
}

void PulseConnection::ensureConnected() {
  auto l = lock();
  ensureConnected(l);
}

// Only begins the handshake and returns while it is still in progress; the caller waits for
// readiness. A previous context is replaced, so callers check first that it is no longer usable.
void PulseConnection::startContext(Lock& l) {
  std::unique_ptr<pa_proplist, PropListDeleter> props(pa_proplist_new());
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, appName_.c_str());
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, "larkline");
  context_.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_.get()), appName_.c_str(),
                                              props.get()));
  if (!context_) throw AudioError("PulseAudio: cannot create a context");
  // Set before connecting, so that no state change can be missed.
  pa_context_set_state_callback(context_.get(), &PulseConnection::onContextState, this);
  if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    // The error text is read from the context, so it has to be fetched before the context is
    // dropped.
    const std::string reason = lastError(l);
    context_.reset();
    throw AudioError("PulseAudio: " + reason);
  }
}

// Returns at once when ready. Otherwise it can block for up to two timeouts, one for the handshake
// and one for the subscription, and throws AudioError if either fails.
void PulseConnection::ensureConnected(Lock& l) {
  if (usable(context_.get()) && pa_context_get_state(context_.get()) == PA_CONTEXT_READY) return;
  // A context still connecting was started by a task that waits for it: it is waited for, not replaced.
  if (!usable(context_.get())) startContext(l);
  const bool ready = waitFor(l, [this] { return pa_context_get_state(context_.get()) == PA_CONTEXT_READY; });
  if (!waitForOperation(l, subscribeWhenReady(l, ready))) {
    throw AudioError("PulseAudio: cannot subscribe to device changes: " + lastError(l));
  }
}

// Second half of connecting, shared by the blocking and the task path. The returned operation
// belongs to the caller, who must wait for it and release it; null means the request could not be
// sent.
pa_operation* PulseConnection::subscribeWhenReady(Lock& l, bool ready) {
  if (!ready) {
    const std::string reason =
        usable(context_.get()) ? std::string("no answer from the sound server") : lastError(l);
    // Dropping the context lets the next call start a new one instead of waiting again on a
    // handshake that got no answer.
    context_.reset();
    throw AudioError("PulseAudio: " + reason);
  }
  // Each new context needs its own handler and mask, because a subscription does not outlive the
  // context it was made on.
  pa_context_set_subscribe_callback(context_.get(), &PulseConnection::onSubscription, this);
  const auto mask = static_cast<pa_subscription_mask_t>(
      PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
  return pa_context_subscribe(context_.get(), mask, nullptr, nullptr);
}

// True during the handshake as well, unlike connected(), which demands a ready context.
bool PulseConnection::alive(const Lock&) const { return usable(context_.get()); }

bool PulseConnection::connected() {
  auto l = lock();
  return context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
}

// Looks for the most specific text first: no context at all, then the error PulseAudio recorded,
// then a guess from whether the context is still usable.
std::string PulseConnection::lastError(const Lock&) {
  if (!context_) return "no connection to the sound server";
  const int error = pa_context_errno(context_.get());
  // A failure with no error recorded was a wait that timed out or a connection that ended;
  // pa_strerror would call it "OK".
  if (error != PA_OK) return pa_strerror(error);
  return usable(context_.get()) ? "no answer from the sound server"
                                : "the connection to the sound server was lost";
}

// Blocks until done() holds, the timeout passes or the context fails, and returns whether done()
// held. done() is evaluated with the lock held. It must not be called on the loop thread, which
// has to keep running to deliver the signals.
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
  // The deadline is fixed once for the whole wait: with a timeout of 2000 ms it lies 2,000,000
  // microseconds ahead, and signals meant for other waiters do not extend it.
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
    // Gives up the lock while sleeping and holds it again on return. A signal does not say what
    // changed, hence the loop and the fresh test.
    pa_threaded_mainloop_wait(mainloop_.get());
    satisfied = done();
  }
  // The event holds the address of the local timer, so it has to be freed before this function
  // returns.
  if (event != nullptr) api->time_free(event);
  return satisfied;
}

// Takes over the caller's reference to op. Null is accepted and counts as failure, so the result
// of a pa_context_ request can be passed in directly.
bool PulseConnection::waitForOperation(Lock& l, pa_operation* op) {
  if (op == nullptr) return false;
  std::unique_ptr<pa_operation, OperationDeleter> owned(op);
  pa_operation_set_state_callback(
      op, [](pa_operation*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this);
  const bool done = waitFor(l, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  // The operation's callback writes into a local variable of the caller. Cancelling keeps a late
  // answer from writing there after the caller has returned.
  if (!done) pa_operation_cancel(op);
  pa_operation_set_state_callback(op, nullptr, nullptr);
  // An operation also stops running when it is cancelled, for example because the connection was
  // lost, so only the DONE state is success.
  return done && pa_operation_get_state(op) == PA_OPERATION_DONE;
}

// Returns nothing on success and the reason as text otherwise. Unlike the queries it does not
// connect: without a usable context it reports that at once.
std::optional<std::string> PulseConnection::moveSinkInput(Lock& l, std::uint32_t streamIndex,
                                                          const std::string& sink) {
  if (!usable(context_.get())) return lastError(l);
  int success = -1;  // -1: no answer yet
  const auto cb = [](pa_context*, int ok, void* out) { *static_cast<int*>(out) = ok; };
  const bool done = waitForOperation(
      l, pa_context_move_sink_input_by_name(context_.get(), streamIndex, sink.c_str(), cb, &success));
  // After a completed operation, 1 is success and 0 a refusal with its own error text. A value
  // still at -1 means the answer never came, and falls through to lastError.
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
  // The info and its strings are valid only during the callback, so they are copied. A null name
  // leaves the field of the result as it was.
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

// Null strings become empty ones, since std::string cannot be built from null. A source counts as
// a monitor when it carries the index of a sink.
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
  // Called once for each source and then once more with eol set and no info; that last call must
  // not add an entry. A server with no sources therefore yields an empty list, not an error.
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

// Asks the server for a fresh list on each call and compares names exactly. An unknown name gives
// an empty result, while a failed query throws.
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

// --- Tasks: the UI thread suspends instead of waiting ---

struct PulseConnection::AsyncWait {
  // Evaluated on the UI thread with the main loop lock held, so it may read PulseAudio objects but
  // must not take long.
  std::function<bool()> done;
  QPromise<bool> promise;
  QTimer timeout;
  // A wake and the timeout can both try to end the same wait; this lets only the first one
  // complete the promise.
  bool finished = false;
};

// Called from PulseAudio callbacks, with the lock held. The first line wakes threads blocked in
// waitFor, the second the tasks; wake_ stays null until the first task has waited.
void PulseConnection::signal() {
  pa_threaded_mainloop_signal(mainloop_.get(), 0);
  if (wake_) wake_->notify();
}

// Returns true when the wait is over, for good or bad. If the condition holds and the context has
// failed too, the condition wins: an operation cancelled by a lost connection thus ends as
// satisfied, and settleOperation then sees that it is not DONE.
bool PulseConnection::checkWait(const std::shared_ptr<AsyncWait>& wait) {
  bool satisfied = false;
  bool failed = false;
  {
    auto l = lock();
    satisfied = wait->done();
    failed = !usable(context_.get());
  }
  if (!satisfied && !failed) return false;
  // Done after the lock is released, as completing the promise needs nothing from PulseAudio.
  finishWait(wait, satisfied);
  return true;
}

// The argument must not refer to an element of waits_ itself, because the erase below would
// invalidate it; callers pass their own shared pointer.
void PulseConnection::finishWait(const std::shared_ptr<AsyncWait>& wait, bool satisfied) {
  if (wait->finished) return;
  wait->finished = true;
  wait->timeout.stop();
  waits_.erase(std::remove(waits_.begin(), waits_.end(), wait), waits_.end());
  // The awaiting task resumes from the event loop, not inside this call.
  wait->promise.addResult(satisfied);
  wait->promise.finish();
}

// The wake does not tell which condition may have changed, so each pending wait is tested.
void PulseConnection::checkWaits() {
  const auto waits = waits_;  // finishing one removes it
  for (const auto& wait : waits) checkWait(wait);
}

// The task counterpart of waitFor, for the UI thread: gives true once done() holds, false on
// timeout or a failed context.
QCoro::Task<bool> PulseConnection::settle(std::function<bool()> done) {
  const auto self = shared_from_this();  // kept while the task waits
  auto wait = std::make_shared<AsyncWait>();
  wait->done = std::move(done);
  wait->promise.start();
  QFuture<bool> finished = wait->promise.future();
  {
    auto l = lock();
    // Created before the condition is first tested, so a change just after that test already has
    // something to notify. The lock is needed because signal() reads wake_ on the loop thread.
    if (!wake_) wake_ = orAudioError([this] { return std::make_unique<UiWake>([this] { checkWaits(); }); });
  }
  // The condition may hold already, or the context may be gone; then neither a list entry nor a
  // timer is needed and the future is complete before it is awaited.
  if (!checkWait(wait)) {
    waits_.push_back(wait);
    wait->timeout.setSingleShot(true);
    // The timer is a member of the wait, so capturing a shared pointer here would make the wait
    // own itself and never be freed.
    QObject::connect(&wait->timeout, &QTimer::timeout, &wait->timeout,
                     [this, w = std::weak_ptr<AsyncWait>(wait)] {
                       if (const auto alive = w.lock()) finishWait(alive, false);
                     });
    wait->timeout.start(timeout_);
  }
  const bool satisfied = co_await finished;
  co_return satisfied;
}

// The task counterpart of waitForOperation: it too takes over the reference and treats null as
// failure. An operation that finished before the callback is set is still noticed, by the first
// test in settle.
QCoro::Task<bool> PulseConnection::settleOperation(pa_operation* op) {
  if (op == nullptr) co_return false;
  {
    auto l = lock();
    pa_operation_set_state_callback(
        op, [](pa_operation*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this);
  }
  // Calls with arguments are made apart from the co_await: GCC 12 destroys the temporaries of a
  // co_await expression twice.
  auto settling = settle([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  const bool done = co_await std::move(settling);
  // The lock was not held while the task was suspended and is needed again for each call on the
  // operation, including the final unref.
  auto l = lock();
  if (!done) pa_operation_cancel(op);
  pa_operation_set_state_callback(op, nullptr, nullptr);
  const bool succeeded = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  co_return succeeded;
}

// Does the same as ensureConnected without blocking. When two tasks share one handshake, both
// subscribe afterwards, with the same mask.
QCoro::Task<> PulseConnection::connectAsync() {
  const auto self = shared_from_this();
  {
    auto l = lock();
    if (usable(context_.get()) && pa_context_get_state(context_.get()) == PA_CONTEXT_READY) co_return;
    // A context still connecting belongs to another task: both wait for it.
    if (!usable(context_.get())) startContext(l);
  }
  auto settling =
      settle([this] { return context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY; });
  const bool ready = co_await std::move(settling);
  pa_operation* subscribe = nullptr;
  {
    auto l = lock();
    subscribe = subscribeWhenReady(l, ready);
  }
  if (!co_await settleOperation(subscribe)) {
    auto l = lock();
    throw AudioError("PulseAudio: cannot subscribe to device changes: " + lastError(l));
  }
}

namespace {

// Starts an introspection query on a connected context, awaits it, and throws with `what`
// when it fails; start(context) creates the operation, with the lock held.
template <class Result, class Start>
QCoro::Task<Result> query(std::shared_ptr<PulseConnection> pulse, const char* what, Start start) {
  co_await pulse->connectAsync();
  // Lives in the coroutine frame, so its address stays valid for the callback while the task is
  // suspended.
  Result result{};
  pa_operation* op = nullptr;
  {
    auto l = pulse->lock();
    // The lock is not held between connecting and this point, so the connection may have been lost
    // again.
    if (!pulse->alive(l)) throw AudioError(std::string("PulseAudio: ") + what + ": " + pulse->lastError(l));
    op = start(pulse->context(l), &result);
  }
  if (!co_await pulse->settleOperation(op)) {
    auto l = pulse->lock();
    throw AudioError(std::string("PulseAudio: ") + what + ": " + pulse->lastError(l));
  }
  co_return result;
}

}  // namespace

QCoro::Task<PulseServerInfo> PulseConnection::serverInfoAsync() {
  const auto start = [](pa_context* c, PulseServerInfo* out) {
    const auto cb = [](pa_context*, const pa_server_info* info, void* r) {
      auto* result = static_cast<PulseServerInfo*>(r);
      if (info->default_sink_name != nullptr) result->defaultSink = info->default_sink_name;
      if (info->default_source_name != nullptr) result->defaultSource = info->default_source_name;
      result->defaultRate = info->sample_spec.rate;
    };
    return pa_context_get_server_info(c, cb, out);
  };
  // query takes a shared pointer to the connection, which keeps it alive until the answer is in.
  auto reading = query<PulseServerInfo>(shared_from_this(), "cannot read the server information", start);
  auto result = co_await std::move(reading);
  co_return result;
}

QCoro::Task<std::vector<PulseSourceInfo>> PulseConnection::listSourcesAsync() {
  const auto start = [](pa_context* c, std::vector<PulseSourceInfo>* out) {
    const auto cb = [](pa_context*, const pa_source_info* info, int eol, void* r) {
      if (eol == 0 && info != nullptr)
        static_cast<std::vector<PulseSourceInfo>*>(r)->push_back(toSource(*info));
    };
    return pa_context_get_source_info_list(c, cb, out);
  };
  auto reading = query<std::vector<PulseSourceInfo>>(shared_from_this(), "cannot list the inputs", start);
  auto result = co_await std::move(reading);
  co_return result;
}

QCoro::Task<std::vector<PulseSinkInfo>> PulseConnection::listSinksAsync() {
  const auto start = [](pa_context* c, std::vector<PulseSinkInfo>* out) {
    const auto cb = [](pa_context*, const pa_sink_info* info, int eol, void* r) {
      if (eol == 0 && info != nullptr) static_cast<std::vector<PulseSinkInfo>*>(r)->push_back(toSink(*info));
    };
    return pa_context_get_sink_info_list(c, cb, out);
  };
  auto reading = query<std::vector<PulseSinkInfo>>(shared_from_this(), "cannot list the outputs", start);
  auto result = co_await std::move(reading);
  co_return result;
}

// The name is taken by value because a reference could dangle while the task is suspended.
QCoro::Task<std::optional<PulseSourceInfo>> PulseConnection::findSourceAsync(std::string name) {
  const auto sources = co_await listSourcesAsync();
  for (const auto& source : sources) {
    if (source.name == name) co_return source;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<PulseSinkInfo>> PulseConnection::findSinkAsync(std::string name) {
  const auto sinks = co_await listSinksAsync();
  for (const auto& sink : sinks) {
    if (sink.name == name) co_return sink;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> PulseConnection::moveSinkInputAsync(std::uint32_t streamIndex,
                                                                            std::string sink) {
  const auto self = shared_from_this();
  int success = -1;  // -1: no answer yet
  pa_operation* op = nullptr;
  {
    auto l = lock();
    // As in the blocking form, no connection attempt is made for a move.
    if (!usable(context_.get())) co_return lastError(l);
    const auto cb = [](pa_context*, int ok, void* out) { *static_cast<int*>(out) = ok; };
    op = pa_context_move_sink_input_by_name(context_.get(), streamIndex, sink.c_str(), cb, &success);
  }
  const bool done = co_await settleOperation(op);
  auto l = lock();
  if (done && success > 0) co_return std::nullopt;
  if (done && success == 0) {
    // Unlike in the blocking form, the context may have been dropped by another task before this
    // one resumed.
    const int error = context_ ? pa_context_errno(context_.get()) : PA_OK;
    co_return error != PA_OK ? std::string(pa_strerror(error))
                             : std::string("the sound server refused the move");
  }
  co_return lastError(l);
}

// Can block the caller while connecting. A failure is not passed on: the watch is returned either
// way and starts to report once some later call connects.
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
  // Made before the watch is registered, since the loop thread may call changed() as soon as the
  // pointer is in the list.
  wake_ = orAudioError([this] {
    return std::make_unique<UiWake>([this] {
      const auto handler = onChange_;  // the handler may destroy this watch
      handler();
    });
  });
  auto l = connection_->lock();
  connection_->watchers_.push_back(this);
}

// Deregistering under the lock ensures that no changed() call is in progress or can follow, so the
// wake can then be destroyed.
DeviceWatch::~DeviceWatch() {
  {
    auto l = connection_->lock();
    auto& w = connection_->watchers_;
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
  }
  wake_.reset();
}

// Runs on the loop thread with the lock held, so it only passes the event on; the handler itself
// runs from the wake.
void DeviceWatch::changed() noexcept { wake_->notify(); }

}  // namespace larkline
