#pragma once
// The base of every game tile: its own copy of the game, one bound get/start button, the cover
// picture from the picture cache, the details on a click and the name shortened to the label's width
// (again whenever that width changes).
// A page deletes its tiles on a reload, so what a click starts (the details, the get or start of the
// game) runs after the tile's own event handling, with the window as the dialogs' parent.
// GUI thread only. Owns its game copy; the button and labels belong to the tile's form.

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "db/Game.h"
#include "ui/gameitem/ProgressButton.h"

class QLabel;
class QtFcLabel;

class AbstractItem : public QWidget {
    Q_OBJECT
public:
    explicit AbstractItem(QWidget* parent = nullptr);
    ~AbstractItem() override;

    // The label showing the game's name.
    virtual QLabel* nameLabel() = 0;
    // The cover showing the picture and the badges; null when the tile has none.
    virtual QtFcLabel* coverLabel() { return nullptr; }

    // Binds the tile's button (once, by the tile's constructor).
    void setProgressButton(ProgressButton* button);
    // Gives the tile its game, right after the page built it.
    void setDbGame(const db::Game& game);
    // Appends badges to the cover, in order; nothing without a cover.
    void setBadges(const QStringList& texts);
    // The game got a new name: the tile's copy and its name label follow.
    void setGameName(const QString& name);

    ProgressButton* progressButton() const { return m_button; }
    const db::Game* dbGame() const { return m_game.get(); }

    // The words of what the game's button offers (ProgressButton::offerForGame): "启动" or "获取".
    static QString gameButtonText(uint64_t gameId);
    // A tooltip that shows `text` as it is: a catalogue name that looks like markup (an <img> naming
    // a local file) is escaped, never rendered.
    static QString plainToolTip(const QString& text);

public slots:
    // A click on the button that follows no task goes to the window's get/start entry, once the
    // click's handling has returned.
    void onBtnProgressClicked();
    // Any game left the library: the button's text is worked out again.
    void onGameRemoved(uint64_t gameId);

protected:
    // The row under a tile's cover: the name at the left, the get/start button at the right.
    struct NameRow {
        QWidget* row;
        QLabel* name;
        ProgressButton* button;
    };
    // Makes the name row (48 px high) as a child of the tile; the tile sizes the button, sets the
    // texts and binds the button.
    NameRow buildNameRow();
    // The name row's margin at each side, inside the tile's own.
    static constexpr int kNameRowMargin = 8;
    // Shows `name` in the name label, shortened to the label's width, with the full name as its tool
    // tip; from the first show on, the label shortens it again whenever its width changes.
    void showName(const QString& name);

    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Text and item of the bound button from the tile's game.
    void refreshButton();

    ProgressButton* m_button = nullptr;
    std::unique_ptr<db::Game> m_game;
    bool m_firstShow = true;
    // The name as given, before it was shortened, and the label that shows it.
    QString m_fullName;
    QLabel* m_watchedName = nullptr;
};
