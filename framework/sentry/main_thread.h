// The agent's main-thread channel: a worker asks the main thread to do user-interface work and
// waits for the result. Without an application object, or on the main thread itself, the work is
// done at once on the calling thread (the tests, the agent without windows).
#pragma once

#include "framework_export.h"

#include <functional>
#include <type_traits>

namespace mainthread {

VXF_API bool isMainThread();

// Runs work on the main thread and waits until it is done. The main thread must be running its
// event loop (or a nested one) meanwhile: it must never wait for a worker without one.
VXF_API void run(const std::function<void()>& work);

// Queues work for the main thread and returns at once; work runs in the order queued.
VXF_API void post(std::function<void()> work);

template <class F> auto call(F f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        run(f);
    } else {
        R result{};
        run([&] { result = f(); });
        return result;
    }
}

} // namespace mainthread
