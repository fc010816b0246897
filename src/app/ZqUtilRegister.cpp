// The anonymous registration of this installation with the web service (ZqUtil::registerUserIfNeed).

#include <memory>
#include <string>

#include "records/UserInfo.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/Log.h"
#include "base/TaskWait.h"
#include "webapi/ZQHttp.h"

namespace {

bool registered(const AppConfig::Values& values) {
    return !values.Uid.isEmpty() && !values.Ticket.isEmpty();
}

// The uid is a secret like the ticket: the log only says whether there is one.
const char* masked(const QString& secret) {
    return secret.isEmpty() ? "(empty)" : "******";
}

// The settings are written on the GUI thread; the start-up task waits this long for it at most.
constexpr int kStoreWaitMs = 30000;

}  // namespace

int ZqUtil::registerUserIfNeed(std::shared_ptr<std::string> err) {
    if (!AppConfig::instance) {
        LOG_ERROR("user register: no settings");
        return 0;
    }
    const AppConfig::Values stored = AppConfig::instance->get();
    if (registered(stored)) {
        LOG_INFO("user already registered. uid: {}", masked(stored.Uid));
        return 1;
    }

    apifox::UserInfo user;
    const int code = ZQHttp::registerUser(user, err);
    if (!ZQHttp::statusOf(code, err)) {
        LOG_ERROR("user register fail");
        return code;
    }
    const QString uid = QString::fromUtf8(user.uid.data(), qsizetype(user.uid.size()));
    const QString ticket = QString::fromUtf8(user.ticket.data(), qsizetype(user.ticket.size()));
    LOG_INFO("user register success. uid: {}", masked(uid));

    // The GUI thread reads and saves the settings at any time (the window's close saves them): the
    // registration is written and saved there, so the file never holds half of it.
    const auto nowRegistered = std::make_shared<bool>(false);
    const TaskWait::Outcome handedOver = TaskWait::forGui(
        [uid, ticket, nowRegistered] {
            if (!AppConfig::instance) return;
            AppConfig::instance->update([&uid, &ticket](AppConfig::Values& v) {
                v.Uid = uid;
                v.Ticket = ticket;
            });
            if (!AppConfig::instance->save()) LOG_ERROR("user register: the settings could not be saved");
            *nowRegistered = registered(AppConfig::instance->get());
        },
        kStoreWaitMs);
    if (handedOver != TaskWait::Outcome::Done) {
        LOG_WARN("user register: the registration could not be stored");
        return 0;
    }
    return *nowRegistered ? 1 : 0;
}
