#pragma once
// The one form in which a service can be replaced: a slot holding the value in force (a
// std::shared_ptr to an interface, a std::function, a folder, ...). Any thread may read or change a
// slot; a mutex inside guards it, and get() hands out a copy, so a shared_ptr read from it stays
// alive while its user runs even if the slot changes meanwhile.
//
// How a service declares its slot: a static function of its class returning a slot that lives for
// the whole process (never destroyed, so pool threads may still read it while statics are torn
// down). The class's replaceable object is `seam()`; a replaceable setting is `<setting>Seam()`.
// The service's existing accessors read through the slot:
//
//     // WindowOps.h
//     static std::shared_ptr<WindowOps> instance();
//     static Seam<std::shared_ptr<WindowOps>>& seam();
//     // WindowOps.cpp
//     Seam<std::shared_ptr<WindowOps>>& WindowOps::seam() {
//         using Slot = Seam<std::shared_ptr<WindowOps>>;
//         static auto* slot = new Slot(Slot::MadeOnFirstUse{}, &WindowOps::createDefault);
//         return *slot;
//     }
//     std::shared_ptr<WindowOps> WindowOps::instance() { return seam().get(); }
//
// A slot without a default gives an empty value while nothing is installed, and the service then
// goes its own way (ConfigCopy::documentsDir() falls back to the Wine prefix's folder).
//
// The program's start-up wiring puts the real thing in with install() (main installs the error box,
// the main window the toast presenter); it stays for the rest of the run.
//
// How a test replaces it: never with install(), always with a ScopedSeam (tests/support/ScopedSeam.h)
// that puts the value in for a scope and the previous state back when the scope ends, also when a
// failed assertion ends the test early:
//
//     ScopedSeam windows(platform::WindowOps::seam(), std::make_shared<FakeWindowOps>());
//
// The process-wide variables the program names (APP_DIR and the other paths, AppConfig::instance,
// Handler::instance, DownloadMgr::instance, ...) stay plain variables fixed at start-up; tests
// replace them with the same ScopedSeam.

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

template <typename T>
class Seam {
public:
    // Tag of the constructor whose default is made on the first get() and then kept.
    struct MadeOnFirstUse {};

    // No default: get() gives a value-initialised T (null, empty) while nothing is installed, and
    // the service falls back to its own way.
    Seam() = default;
    // `fallback` is in force while nothing is installed.
    explicit Seam(T fallback) : m_default(std::move(fallback)) {}
    // The default is made by `make` on the first get() that needs it, under the slot's lock.
    Seam(MadeOnFirstUse, std::function<T()> make) : m_make(std::move(make)) {}

    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;

    // The installed value, else the default.
    T get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_installed) return *m_installed;
        if (!m_default && m_make) m_default = m_make();
        return m_default ? *m_default : T();
    }

    // Puts `value` in force for the rest of the run (start-up wiring).
    void install(T value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_installed = std::move(value);
    }

    // A default made afresh, not kept: for a scope that wants the service as it would be made now
    // (say, the window system after DISPLAY changed). Without a maker, the current default.
    T makeDefault() const {
        if (m_make) return m_make();
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_default ? *m_default : T();
    }

    // Puts `value` in force (none: back to the default) and returns what was installed before. For
    // the scoped replacement, which hands the result back when its scope ends.
    std::optional<T> exchange(std::optional<T> value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(m_installed, value);
        return value;
    }

private:
    mutable std::mutex m_mutex;
    std::function<T()> m_make;
    std::optional<T> m_installed;
    mutable std::optional<T> m_default;
};
