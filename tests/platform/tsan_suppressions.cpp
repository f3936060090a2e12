// Read by the thread sanitizer, when built with it. libpulse creates its internal mutexes on the
// calling thread and hands them to its own thread through lock-free queues in code that is not
// instrumented, so the first lock there looks like a race with the allocation. Only that frame
// is excused; races in our code, including inside our stream callbacks, are still reported.
// The sanitizer runtime looks the hook up by this reserved name.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __tsan_default_suppressions() { return "race:pa_mutex_lock\n"; }
