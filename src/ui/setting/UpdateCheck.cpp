#include "ui/setting/UpdateCheck.h"

#include <memory>

#include "base/AppConfig.h"
#include "base/AppUtil2.h"
#include "base/Log.h"
#include "base/Version.h"
#include "dialogs/ModalRunner.h"
#include "ui/setting/UpdateDialog.h"
#include "webapi/ZQHttp.h"

namespace {

bool sameVersion(const std::string& a, const std::string& b) {
    UpdateCheck::Version x{}, y{};
    if (a == b) return true;
    return UpdateCheck::parseVersion(a, x) && UpdateCheck::parseVersion(b, y) && x == y;
}

}  // namespace

bool UpdateCheck::parseVersion(const std::string& text, Version& out) {
    Version parsed{};
    std::size_t part = 0;
    std::size_t digits = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (digits == 0 || part >= parsed.size()) return false;
            ++part;
            digits = 0;
            continue;
        }
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        // More digits than any version needs would overflow the part.
        if (++digits > 9) return false;
        parsed[part] = parsed[part] * 10 + std::uint64_t(c - '0');
    }
    if (part != parsed.size()) return false;
    out = parsed;
    return true;
}

UpdateCheck::Verdict UpdateCheck::judge(const std::string& offered, const std::string& local, bool manual,
                                        const std::string& skipVersion) {
    Version server{}, own{};
    const bool serverOk = parseVersion(offered, server);
    const bool ownOk = parseVersion(local, own);
    if (serverOk && ownOk && server == own) return Verdict::UpToDate;
    if (!manual && sameVersion(offered, skipVersion)) return Verdict::Skipped;
    if (!serverOk) return Verdict::BadServerVersion;
    if (!ownOk) return Verdict::BadLocalVersion;
    return server < own ? Verdict::Older : Verdict::Offer;
}

bool UpdateCheck::needUpdate(bool manual, QWidget* parent) {
    auto error = std::make_shared<std::string>();
    apifox::UpdateInfo info;
    const Status status = ZQHttp::statusOf(ZQHttp::getPcVersion(info, error), error);
    if (!status) {
        // The automatic check runs unasked a few seconds after the start: its failure has to say
        // that only the check failed, or it reads as if the program could not work offline.
        AppUtil2::error(
            tr("检查更新失败：%1。程序可以照常使用，稍后可在设置中再次检查更新。").arg(status.text()),
            parent);
        return false;
    }
    const std::string skip =
        AppConfig::instance ? AppConfig::instance->get().SkipVersion.toStdString() : std::string();
    const std::string local = zq::kVersion;
    switch (judge(info.version, local, manual, skip)) {
        case Verdict::UpToDate:
            AppUtil2::info(tr("已是最新版本"), parent);
            return false;
        case Verdict::Skipped:
            LOG_INFO("skip check update. version {}", info.version);
            return false;
        case Verdict::BadServerVersion:
            AppUtil2::error(tr("服务器版本号错误"), parent);
            LOG_INFO("The format of the inet version is incorrect. {}", info.version);
            return false;
        case Verdict::BadLocalVersion:
            AppUtil2::error(tr("本地版本号错误"), parent);
            LOG_INFO("The format of the local version is incorrect. {}", local);
            return false;
        case Verdict::Older:
            AppUtil2::info(tr("已是最新版本"), parent);
            LOG_INFO("degraded. local {}, inet {}", local, info.version);
            return false;
        case Verdict::Offer:
            break;
    }
    UpdateDialog dialog(info, parent);
    return ModalRunner::exec(dialog) == QDialog::Accepted;
}
