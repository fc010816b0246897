#pragma once
// A tile of the my-games page (268 x 216): the cover with three small buttons in its corner (remove
// the game, open its folder, rename it: imported games only), the name and the get/start button.
// The page reloads (a finished download) while a removal's question or a rename's prompt is open
// and deletes its tiles: both dialogs belong to the window, and what the user answers acts on the
// game whatever became of the tile. GUI thread only. Owns its form's widgets; the removal's disk work
// runs on THREAD_POOL.

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

#include "db/Game.h"
#include "ui/gameitem/AbstractItem.h"
#include "base/Seam.h"

class QLabel;
class QToolButton;
class QtFcLabel;
class ProgressButton;

class MyGameItem : public AbstractItem {
    Q_OBJECT
public:
    explicit MyGameItem(QWidget* parent = nullptr);
    ~MyGameItem() override;

    QLabel* nameLabel() override { return m_lblName; }
    QtFcLabel* coverLabel() override { return m_lbl; }
    QToolButton* renameButton() const { return m_btnRename; }

    // Asks for the game's new name, preset with its full name; "" when the user gave none.
    using Prompt = std::function<QString(QWidget* parent, const QString& title, const QString& label,
                                         const QString& preset)>;
    static Seam<Prompt>& promptSeam();

    // The game's full name, as the tile shows it elided.
    QString fullName() const;

public slots:
    void on_btnRemove_clicked();
    void on_btnOpen_clicked();
    void on_btnRename_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    // The flows the corner buttons start once their click has returned; `parent` is the window.
    static void askRemoval(QWidget* parent, QPointer<MyGameItem> tile, const db::Game& game,
                           const QString& name);
    static void askRename(QWidget* parent, int64_t gameId, const QString& current);

    QtFcLabel* m_lbl;
    QToolButton* m_btnRemove;
    QToolButton* m_btnOpen;
    QToolButton* m_btnRename;
    QLabel* m_lblName;
    ProgressButton* m_btnDownload;
};
