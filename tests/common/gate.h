// A gate a test holds a worker thread at: hold() gives the function the
// worker calls, which waits until open() (at the latest when the gate goes,
// so that a failed test never leaves the thread waiting).
#pragma once

#include <functional>
#include <future>

namespace q9test {

class Gate {
public:
    ~Gate() { open(); }
    void open() {
        if (!opened_) promise_.set_value();
        opened_ = true;
    }
    std::function<void()> hold() {
        return [f = future_] { f.wait(); };
    }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
    bool opened_ = false;
};

}  // namespace q9test
