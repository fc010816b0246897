#pragma once
// The program's texts in one language for a scope (1 Simplified Chinese, 2 English), with settings
// of its own; when it ends every translation is removed again, so the other tests see the texts as
// written. For the widget tests (it uses the application layer).

#include "app/ZqUtil.h"
#include "support/TestEnv.h"

namespace testenv {

class ScopedLanguage {
public:
    explicit ScopedLanguage(int lang) : m_settings(QStringLiteral("language")) {
        m_loaded = ZqUtil::loadTranslator(lang);
    }
    ~ScopedLanguage() { ZqUtil::loadTranslator(kNoLanguage); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

    bool loaded() const { return m_loaded; }

private:
    // A code without a translation: loading it removes the installed ones.
    static constexpr int kNoLanguage = 7;
    ScopedSettings m_settings;
    bool m_loaded = false;
};

}  // namespace testenv
