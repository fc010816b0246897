#include "ui/mainwindow/LeftNavWidget.h"

#include <QButtonGroup>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

#include "base/AppConfig.h"
#include "download/DownloadMgr.h"
#include "ui/UiResources.h"
#include "ui_LeftNavWidget.h"

namespace {

const QStringList& iconStems() {
    static const QStringList stems{QStringLiteral(":/icon/ic_choiceness"),
                                   QStringLiteral(":/icon/ic_classify"), QStringLiteral(":/icon/ic_mygame"),
                                   QStringLiteral(":/icon/ic_download2")};
    return stems;
}

}  // namespace

LeftNavWidget::LeftNavWidget(QWidget* parent) : QWidget(parent), ui(new Ui::LeftNavWidget) {
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    initView();
    if (DownloadMgr::instance)
        connect(DownloadMgr::instance, &DownloadMgr::itemsChanged, this,
                &LeftNavWidget::onDownloadItemsChanged);
    connect(ui->bgItem, &QButtonGroup::buttonClicked, this, &LeftNavWidget::onBgItemButtonClicked);
}

LeftNavWidget::~LeftNavWidget() {
    delete ui;
}

QButtonGroup* LeftNavWidget::bgItem() const {
    return ui->bgItem;
}

void LeftNavWidget::initView() {
    ui->lblTitle->setText(tr("佐卡模拟器"));
    ui->lblVersion->setText(QStringLiteral("v%1").arg(QStringLiteral("1.0.7")));
    ui->lblIco->setPixmap(QPixmap(QStringLiteral(":/icon/zoqari.png")));

    // The stored state applies once the window is laid out, so the column folds from its form size.
    QTimer::singleShot(
        0, this, [this] { setFolded(AppConfig::instance && AppConfig::instance->get().LeftNavFolded); });

    const QList<QAbstractButton*> buttons{ui->btnChoiceness, ui->btnClassify, ui->btnMyGame,
                                          ui->btnDownloadMgr};
    // The icons are square and drawn at their box's size, so the text beside them has its room,
    // in bold too (the checked entry), with the downloads count after it. Each picture's drawing is
    // as wide as the others' and centred in the box (the wide ones are drawn smaller in their
    // files), so every label, starting at one x, stands one gap from its picture.
    for (int id = 0; id < buttons.size(); ++id) {
        buttons[id]->setIconSize(QSize(32, 32));
        ui->bgItem->setId(buttons[id], id);
    }

    // The count of downloads: a round badge inside the entry's rounded band (see setFolded).
    ui->btnDownloadMgr->setDotSize(QSize(18, 18));
}

void LeftNavWidget::setFolded(bool folded) {
    const Qt::ToolButtonStyle style = folded ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
    for (QAbstractButton* btn : ui->bgItem->buttons()) {
        if (auto* tool = qobject_cast<QToolButton*>(btn)) tool->setToolButtonStyle(style);
    }
    // Unfolded, the count stands at the band's right end, after the text; folded, at the icon's
    // top right corner.
    ui->btnDownloadMgr->setDotAlignment(folded ? Qt::AlignRight | Qt::AlignTop
                                               : Qt::AlignRight | Qt::AlignVCenter);
    ui->btnDownloadMgr->setDotMargin(folded ? 12 : 10);
    ui->lblTitle->setVisible(!folded);
    ui->lblVersion->setVisible(!folded);
    ui->tbFold->setIcon(
        QIcon(QStringLiteral(":/icon/ic_%1fold.svg").arg(folded ? QStringLiteral("un") : QString())));
    setFixedWidth(folded ? kFoldedWidth : kUnfoldedWidth);
}

bool LeftNavWidget::isFolded() const {
    return ui->btnClassify->toolButtonStyle() != Qt::ToolButtonTextBesideIcon;
}

void LeftNavWidget::on_tbFold_clicked() {
    const bool folded = !isFolded();
    setFolded(folded);
    if (!AppConfig::instance) return;
    AppConfig::instance->update([folded](AppConfig::Values& v) { v.LeftNavFolded = folded; });
    AppConfig::instance->save();
}

void LeftNavWidget::onDownloadItemsChanged(size_t num) {
    ui->btnDownloadMgr->setCount(static_cast<int>(num));
}

void LeftNavWidget::onBgItemButtonClicked(QAbstractButton* btn) {
    const QStringList& stems = iconStems();
    for (QAbstractButton* b : ui->bgItem->buttons()) {
        const int id = ui->bgItem->id(b);
        if (id < 0 || id >= stems.size()) continue;
        // The checked entry's picture is drawn in the theme's accent, so it suits the checked band
        // of either theme.
        b->setIcon(b == btn ? UiResources::themedIcon(stems[id] + QStringLiteral("_checked.svg"), b->iconSize(),
                                                      b->devicePixelRatioF())
                            : QIcon(stems[id] + QStringLiteral(".svg")));
    }
    emit itemChanged(ui->bgItem->id(btn));
}

void LeftNavWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        ui->lblTitle->setText(tr("佐卡模拟器"));
    }
}
