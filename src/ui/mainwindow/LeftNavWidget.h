#pragma once
// The navigation column at the main window's left: logo, title and version, the four page buttons,
// the fold button and the number of active downloads on the downloads button. GUI thread only
// (the download manager's count from its worker arrives queued). Owns its form.

#include <QWidget>
#include <cstddef>

class QAbstractButton;
class QButtonGroup;

namespace Ui {
class LeftNavWidget;
}

class LeftNavWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFoldedWidth = 100;
    static constexpr int kUnfoldedWidth = 200;

    explicit LeftNavWidget(QWidget* parent = nullptr);
    ~LeftNavWidget() override;

    // Icons only and 100 px wide when folded; texts beside the icons and 200 px wide when not.
    void setFolded(bool folded);
    bool isFolded() const;

    // The exclusive group of the four page buttons, ids 0 to 3 in page order.
    QButtonGroup* bgItem() const;
    Ui::LeftNavWidget* form() const { return ui; }

signals:
    // The id of the page button that was clicked (also when it was already checked).
    void itemChanged(int index);

public slots:
    void on_tbFold_clicked();
    // The number of active downloads; none shown at 0.
    void onDownloadItemsChanged(size_t num);
    void onBgItemButtonClicked(QAbstractButton* btn);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initView();

    Ui::LeftNavWidget* ui;
};
