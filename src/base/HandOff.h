#pragma once
// Marks where work passes from one thread to another through Qt: the thread pool's queue and the
// GUI thread's event queue. Qt orders the two sides with locks of its own, which a ThreadSanitizer
// build (-DZQ_SANITIZE=thread) cannot see, Qt not being built with it: without the marks every such
// hand-over would be reported as a race and hide the real ones. The marks do nothing in any other
// build. Any thread.

#include <QRunnable>
#include <QThreadPool>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define ZQ_HANDOFF_MARKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZQ_HANDOFF_MARKS 1
#endif
#endif

#ifdef ZQ_HANDOFF_MARKS
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace handoff {

// On the handing thread: everything it did so far comes before what the receiver does after
// received(key). Called once the work is made, before Qt takes it.
inline void sent([[maybe_unused]] const void* key) {
#ifdef ZQ_HANDOFF_MARKS
    __tsan_release(const_cast<void*>(key));
#endif
}

// On the receiving thread, before it reads anything of the work.
inline void received([[maybe_unused]] const void* key) {
#ifdef ZQ_HANDOFF_MARKS
    __tsan_acquire(const_cast<void*>(key));
#endif
}

}  // namespace handoff

// A pool task that marks its hand-over itself: made on the handing thread, it marks the hand-over
// before it reads its work on the pool thread. The pool deletes it after its run.
template <typename F>
class HandOffTask : public QRunnable {
public:
    explicit HandOffTask(F work) : m_work(std::move(work)) { handoff::sent(this); }
    void run() override {
        handoff::received(this);
        m_work();
    }

private:
    F m_work;
};

// Runs work on the pool, as pool->start(work, priority) does, with its hand-over marked.
template <typename F>
void startOnPool(QThreadPool* pool, F work, int priority = 0) {
    pool->start(new HandOffTask<F>(std::move(work)), priority);
}
