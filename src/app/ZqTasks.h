#pragma once
// The background loop that watches which pad slots are in use and announces changes of that set.
// start/stop/installPadProbe belong to the GUI thread; the loop itself runs on one THREAD_POOL thread
// and emits gamepadsChanged from there. Owns a reference to the gamepad backend it probes.

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class QThreadPool;

namespace platform {
class Gamepads;
}

class ZqTasks : public QObject {
    Q_OBJECT
public:
    // The one loop of the program, made at start-up and never deleted; null before that.
    static ZqTasks* instance;

    // backend null: the process-wide platform::Gamepads::instance(), looked up when the loop runs.
    explicit ZqTasks(std::shared_ptr<platform::Gamepads> backend = nullptr);
    // Stops the loop and waits for it to leave, so the task never outlives the object; after the
    // stop wait (setStopWait, 20 s in the program) it logs the loop as left behind and returns.
    ~ZqTasks() override;

    // Makes instance when there is none, and lets AppConfig::instance (when it exists) ask the same
    // gamepad backend which slots answer.
    static void init();
    // Installs the backend's slot test as AppConfig::instance's pad probe.
    static void installPadProbe();

    // Runs doWork of instance on THREAD_POOL.
    static void start();
    // Clears stopFlag, then queues the loop on pool unless it already runs (then it just carries on).
    void startOn(QThreadPool* pool);
    // Sets stopFlag and cuts the current sleep short.
    void stop();
    // The polling loop; returns once stopFlag is set.
    void doWork();

    // Number of slots in use at the last announced change; read by the gamepad test when it opens.
    std::atomic<int> padCount{0};
    // Ends doWork at its next check. Setting it directly works too; stop() also wakes the sleep.
    std::atomic<bool> stopFlag{false};

    // The slot set last announced (bit i for slot i); kept across runs of the loop.
    int lastMask() const { return m_lastMask.load(); }
    // Whether the loop's task is queued or running.
    bool running() const { return m_running.load(); }

    // How often the loop passes and every how many passes it probes (200 ms and 10 in the program).
    void setTiming(std::chrono::milliseconds pass, int probeEvery);
    void setStopWait(std::chrono::milliseconds wait) { m_stopWaitMs = int(wait.count()); }

signals:
    void gamepadsChanged(int num);

private:
    void runPasses();
    bool sleepPass();

    std::shared_ptr<platform::Gamepads> m_backend;
    std::atomic<int> m_lastMask{0};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_passMs{200};
    std::atomic<int> m_probeEvery{10};
    std::atomic<int> m_stopWaitMs{20000};
    std::mutex m_mutex;  // guards the hand-over between stopping and starting
    std::condition_variable m_wake;
};
