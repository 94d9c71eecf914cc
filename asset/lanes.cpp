#include "asset/lanes.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "asset/cpus.h"

namespace q9asset {

namespace {

struct Piece {
    const std::function<void(size_t)>* run = nullptr;
    size_t index = 0;
    int caller_cpu = -1;                  // where the caller ran when it handed the piece on
    bool taken = false;                   // by a helper or by the caller taking it back
    std::atomic<size_t>* left = nullptr;  // the caller's count of pieces not yet run
};

struct Pool {
    std::mutex m;
    std::condition_variable work;      // a piece was queued
    std::condition_variable finished;  // a helper finished a piece
    std::deque<Piece*> queue;
    std::atomic<size_t> queued{0};  // the queue's length, for helpers that wait spinning
    unsigned helpers = 0;
    bool started = false;
};

// How long a thread waits spinning before it sleeps: a helper for the next
// piece, a caller for the helpers' last pieces. Waking a sleeping thread
// takes tens of microseconds on a busy or virtual machine, as long as
// copying a piece does, and a reader that splits one read after another
// hands pieces on a few microseconds apart.
constexpr auto kSpin = std::chrono::microseconds(50);

template <typename Ready>
bool spin_until(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    do {
        if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// How long a helper stays awake after its last piece before it sleeps,
// yielding its processor between looks. Jobs come in bursts a millisecond or
// so apart (the cache hits of a track's textures, a disc's reads), and
// waking a sleeping helper on an idle processor of a virtual machine costs
// the caller a system call of 10-15 us and the helper 30-50 us before it
// runs: a third of a 5 MiB cache hit, which a helper still awake saves.
constexpr auto kStayAwake = std::chrono::milliseconds(2);
// A yield that returns this much later, with the thread switched out in
// between, ran another thread: the processor is shared (a longer yield
// without a switch was the virtual machine's host taking the processor).
// A helper kept awake there waits its turn behind that thread when a job
// comes, while a sleeping one woken for it runs first; so a helper that
// finds its processor shared sleeps, and stays awake again only after
// kShared.
constexpr auto kRanAnother = std::chrono::microseconds(20);
constexpr auto kShared = std::chrono::milliseconds(50);

// How often the calling thread has been switched out while it could run.
long switched_out() {
    rusage use{};
    return ::getrusage(RUSAGE_THREAD, &use) == 0 ? use.ru_nivcsw : 0;
}

// Whether ready() came true while the calling helper stayed awake.
template <typename Ready>
bool stay_awake(Ready ready) {
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point shared_until;
    Clock::time_point now = Clock::now();
    if (now < shared_until) return false;
    const long switches = switched_out();
    for (const auto until = now + kStayAwake; now < until;) {
        if (ready()) return true;
        std::this_thread::yield();
        const Clock::time_point back = Clock::now();
        if (back - now > kRanAnother && switched_out() != switches) {
            shared_until = back + kShared;
            return false;
        }
        now = back;
    }
    return false;
}

// Never destroyed: helpers wait on it for the life of the process, also
// while static destructors run at exit.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// A helper woken by a caller often wakes on the caller's own CPU, where it
// waits for the caller's turn to end while another CPU idles: the scheduler
// moves it only after some milliseconds, longer than most pieces take. A
// helper that finds itself there moves to one of the others it may use (its
// mask narrowed for a moment, then given back whole, which moves nothing).
void leave_cpu(int cpu) {
    if (cpu < 0 || cpu >= CPU_SETSIZE || ::sched_getcpu() != cpu) return;
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    cpu_set_t others = allowed;
    CPU_CLR(cpu, &others);
    if (CPU_COUNT(&others) == 0 || ::sched_setaffinity(0, sizeof others, &others) != 0) return;
    ::sched_setaffinity(0, sizeof allowed, &allowed);
}

void helper_main(Pool* p) {
    std::unique_lock<std::mutex> lock(p->m);
    for (;;) {
        if (p->queue.empty()) {
            lock.unlock();
            auto queued = [p] { return p->queued.load(std::memory_order_relaxed) != 0; };
            if (!spin_until(queued)) stay_awake(queued);
            lock.lock();
            p->work.wait(lock, [p] { return !p->queue.empty(); });
        }
        Piece* piece = p->queue.front();
        p->queue.pop_front();
        p->queued = p->queue.size();
        piece->taken = true;
        const int caller_cpu = piece->caller_cpu;
        lock.unlock();
        leave_cpu(caller_cpu);
        (*piece->run)(piece->index);
        std::atomic<size_t>* left = piece->left;
        lock.lock();
        // The caller may return as soon as it sees the count reach 0: the
        // piece is not touched after.
        left->fetch_sub(1, std::memory_order_release);
        p->finished.notify_all();
    }
}

// Starts the helpers on first use; their count.
unsigned start_helpers(Pool& p) {
    std::lock_guard<std::mutex> lock(p.m);
    if (!p.started) {
        p.started = true;
        p.helpers = std::min(usable_cpus(), kMaxLaneHelpers + 1) - 1;
        for (unsigned i = 0; i < p.helpers; ++i) std::thread(helper_main, &p).detach();
    }
    return p.helpers;
}

}  // namespace

unsigned lane_helpers() { return start_helpers(pool()); }

void run_in_lanes(size_t count, const std::function<void(size_t)>& piece) {
    if (count == 0) return;
    Pool& p = pool();
    if (count == 1 || start_helpers(p) == 0) {
        for (size_t i = 0; i < count; ++i) piece(i);
        return;
    }
    std::vector<Piece> others(count - 1);
    std::atomic<size_t> left{others.size()};
    const int cpu = ::sched_getcpu();
    {
        std::lock_guard<std::mutex> lock(p.m);
        for (size_t i = 0; i < others.size(); ++i) {
            others[i].run = &piece;
            others[i].index = i + 1;
            others[i].caller_cpu = cpu;
            others[i].left = &left;
            p.queue.push_back(&others[i]);
        }
        p.queued = p.queue.size();
    }
    p.work.notify_all();
    piece(0);
    std::vector<Piece*> mine;
    {
        std::lock_guard<std::mutex> lock(p.m);
        for (Piece& o : others) {
            if (o.taken) continue;
            o.taken = true;
            p.queue.erase(std::find(p.queue.begin(), p.queue.end(), &o));
            mine.push_back(&o);
        }
        p.queued = p.queue.size();
    }
    for (Piece* o : mine) piece(o->index);
    left.fetch_sub(mine.size(), std::memory_order_relaxed);
    auto all_run = [&left] { return left.load(std::memory_order_acquire) == 0; };
    if (spin_until(all_run)) return;
    std::unique_lock<std::mutex> lock(p.m);
    p.finished.wait(lock, all_run);
}

}  // namespace q9asset
