#pragma once
// The one way a test replaces a service: a ScopedSeam puts a value in force while it lives and puts
// the previous state back when it is destroyed, also when a failed assertion ends the test early.
// It takes either a service's slot (see base/Seam.h) or one of the process-wide variables the
// program names (APP_DIR, AppConfig::instance, Handler::instance, DownloadMgr::instance, ...):
//
//     ScopedSeam windows(platform::WindowOps::seam(), fake);          // a slot
//     ScopedSeam system(ModuleUtil::lookupSeam());                     // the slot's default
//     ScopedSeam app(APP_DIR, testenv::freshDir());                    // a process-wide path
//     ScopedSeam none(Handler::instance, nullptr);                     // a process-wide pointer
//     ScopedSeam config(AppConfig::instance, std::make_unique<AppConfig>(path));  // owned by the scope
//
// Scopes nest and end in reverse order, as C++ destroys them. Test thread only: a replacement is made
// before the work that reads it starts and ends after that work is over.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/Seam.h"

class ScopedSeam {
    template <typename T>
    struct IsSeam : std::false_type {};
    template <typename T>
    struct IsSeam<Seam<T>> : std::true_type {};

public:
    // `value` is in force in the slot while this lives.
    template <typename T, typename V>
    ScopedSeam(Seam<T>& seam, V&& value) {
        std::optional<T> previous = seam.exchange(std::optional<T>(T(std::forward<V>(value))));
        m_restore = [&seam, previous = std::move(previous)]() mutable { seam.exchange(std::move(previous)); };
    }
    // The slot's default is in force while this lives (nothing installed).
    template <typename T>
    explicit ScopedSeam(Seam<T>& seam) {
        std::optional<T> previous = seam.exchange(std::nullopt);
        m_restore = [&seam, previous = std::move(previous)]() mutable { seam.exchange(std::move(previous)); };
    }
    // `value` is in the process-wide variable while this lives.
    template <typename T, typename V,
              typename = std::enable_if_t<!IsSeam<T>::value && std::is_constructible_v<T, V&&>>>
    ScopedSeam(T& variable, V&& value) {
        T previous = std::exchange(variable, T(std::forward<V>(value)));
        m_restore = [&variable, previous = std::move(previous)]() mutable { variable = std::move(previous); };
    }
    // The variable is empty (null) while this lives, for the code under test to fill; what it held
    // before is put back.
    template <typename T, typename = std::enable_if_t<!IsSeam<T>::value>>
    explicit ScopedSeam(T& variable) : ScopedSeam(variable, T()) {}
    // The object is in the process-wide pointer while this lives and is deleted after the previous
    // pointer is back.
    template <typename T, typename U>
    ScopedSeam(T*& variable, std::unique_ptr<U> owned) {
        std::shared_ptr<U> kept(std::move(owned));
        T* previous = std::exchange(variable, kept.get());
        m_restore = [&variable, previous, kept]() mutable {
            variable = previous;
            kept.reset();
        };
    }

    ~ScopedSeam() {
        if (m_restore) m_restore();
    }
    ScopedSeam(ScopedSeam&& other) noexcept : m_restore(std::exchange(other.m_restore, nullptr)) {}
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;
    ScopedSeam& operator=(ScopedSeam&&) = delete;

private:
    std::function<void()> m_restore;
};
