#include "ui/common/GameActions.h"

#include "db/Game.h"
#include "base/Log.h"

namespace {
GameActions* s_handler = nullptr;
}

void GameActions::gameButtonClicked(const db::Game& game, ProgressButton* button) {
    if (!s_handler) {
        LOG_WARN("no window to get or start game {}", game.id);
        return;
    }
    s_handler->onGameButtonClicked(game, button);
}

void GameActions::launchGame(const db::Game& game, ProgressButton* button) {
    if (!s_handler) {
        LOG_WARN("no window to launch game {}", game.id);
        return;
    }
    s_handler->onLaunchGame(game, button);
}

GameActions* GameActions::installed() {
    return s_handler;
}

void GameActions::install(GameActions* handler) {
    s_handler = handler;
}
