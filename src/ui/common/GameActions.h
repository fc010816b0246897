#pragma once
// The window's get and start paths as the pages reach them: the main window installs its handler
// while it lives, so a tile, a details dialog or a download row asks for a game without including
// the window. With no window installed a call is logged and does nothing. GUI thread only.

class ProgressButton;
namespace db {
struct Game;
}

class GameActions {
public:
    virtual ~GameActions() = default;

    // A get/start button of the game was pressed: gets the game or starts it, by what the button
    // reads. `button` is not null.
    static void gameButtonClicked(const db::Game& game, ProgressButton* button);
    // Starts a library game, fetching its emulator first when that is missing. `button` may be null.
    static void launchGame(const db::Game& game, ProgressButton* button);

    // The handler in force (the main window's), null when there is none.
    static GameActions* installed();
    // Installs `handler` (null removes it); the caller keeps it alive while it is installed.
    static void install(GameActions* handler);

protected:
    virtual void onGameButtonClicked(const db::Game& game, ProgressButton* button) = 0;
    virtual void onLaunchGame(const db::Game& game, ProgressButton* button) = 0;
};
