// Must not compile under clang with -Wthread-safety -Werror: a guarded variable used without its
// lock. Proves that the annotations are in force, so the clang build's silence means something.
#include "vornex/thread_safety.h"

namespace {

struct Counter {
    vx::Mutex mutex;
    int n VX_GUARDED_BY(mutex) = 0;
};

} // namespace

int main() {
    Counter c;
    {
        vx::MutexLock hold(c.mutex);
        c.n = 1;
    }
    return c.n; // read without the lock
}
