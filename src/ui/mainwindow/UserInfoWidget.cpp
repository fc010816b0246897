#include "ui/mainwindow/UserInfoWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>
#include <QUrl>
#include <cmath>
#include <memory>
#include <string>

#include "app/ThemeSheet.h"
#include "base/AppConfig.h"
#include "base/AppUtil2.h"
#include "base/DesktopOpener.h"
#include "base/Log.h"
#include "dialogs/AboutQtBox.h"
#include "dialogs/ModalRunner.h"
#include "records/ContactUs.h"
#include "system/ComputerUtil.h"
#include "system/HardwareUtil.h"
#include "ui/paneldialogs/AboutDialog.h"
#include "ui/paneldialogs/ContactUsDialog.h"
#include "ui/paneldialogs/FeedbackDialog.h"
#include "ui/paneldialogs/QrDialog.h"
#include "ui/setting/SettingDialog.h"
#include "ui_UserInfoWidget.h"
#include "webapi/ZQHttp.h"
#include "widgets/BusyRequest.h"

namespace {

const char kHelpPage[] = "/category/7.html";
// The card's corner radius.
constexpr int kCornerRadius = 12;

}  // namespace

QRegion UserInfoWidget::cardShape(const QSize& size) {
    // Row by row: each row of a corner starts where the quarter circle crosses the row's middle, so
    // the arc is even and the same on all four corners.
    const int w = size.width();
    const int h = size.height();
    const int r = qMin(kCornerRadius, qMin(w, h) / 2);
    QRegion shape(0, r, w, qMax(0, h - 2 * r));
    for (int y = 0; y < r; ++y) {
        const double dy = r - (y + 0.5);
        const int inset = qRound(r - std::sqrt(double(r) * r - dy * dy));
        shape += QRect(inset, y, w - 2 * inset, 1);
        shape += QRect(inset, h - 1 - y, w - 2 * inset, 1);
    }
    return shape;
}

QRegion UserInfoWidget::cardEdge(const QRegion& shape) {
    // The shape's own outermost pixels: those with a 4-neighbour outside it.
    const QRegion inner = shape & shape.translated(1, 0) & shape.translated(-1, 0) & shape.translated(0, 1) &
                          shape.translated(0, -1);
    return shape - inner;
}

UserInfoWidget::UserInfoWidget(QWidget* parent) : QFrame(parent), ui(new Ui::UserInfoWidget) {
    ui->setupUi(this);
    // A popup, not a free top-level window: it is placed relative to its parent's window, which
    // also holds where the window system ignores moves of top-level windows.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    m_dialogParent = parent ? parent->window() : nullptr;
    setAttribute(Qt::WA_MouseTracking);
    initView();
    ui->lblUsername->installEventFilter(this);
}

UserInfoWidget::~UserInfoWidget() {
    delete ui;
}

void UserInfoWidget::initView() {
    const QSize size = ui->lblAvatar->size();
    // The rounded picture comes at twice the size, for sharp edges: the label scales it down.
    ui->lblAvatar->setScaledContents(true);
    ui->lblAvatar->setPixmap(
        AppUtil2::roundedPixmap(QPixmap(QStringLiteral(":/icon/zoqari_new.png")), size, size.height() / 2));
    ui->btnSetting->setIcon(QIcon(QStringLiteral(":/icon/ic_setting2.svg")));
    ui->btnBuyHandShank->setIcon(QIcon(QStringLiteral(":/icon/ic_gamepad.svg")));
    ui->btnFeedback->setIcon(QIcon(QStringLiteral(":/icon/ic_feedback.svg")));
    ui->btnContactUs->setIcon(QIcon(QStringLiteral(":/icon/ic_contact.svg")));
    ui->btnAboutQT->setIcon(QIcon(QStringLiteral(":/icon/ic_about_qt.svg")));
    ui->btnAbout->setIcon(QIcon(QStringLiteral(":/icon/ic_about.svg")));
    ui->btnHelp->setIcon(QIcon(QStringLiteral(":/icon/ic_help.svg")));
}

void UserInfoWidget::refresh() {
    QString diskSn = AppConfig::instance ? AppConfig::instance->get().DiskDriveSN : QString();
    const QString name = QString::fromStdString(ComputerUtil::getDeviceId3(diskSn));
    if (diskSn.isEmpty() && AppConfig::instance) {
        HardwareUtil::diskSerial(diskSn);
        AppConfig::instance->update([&diskSn](AppConfig::Values& v) { v.DiskDriveSN = diskSn; });
        AppConfig::instance->save();
    }
    ui->lblUsername->setText(name);
    adjustSize();
    show();
}

bool UserInfoWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->lblUsername && event->type() == QEvent::MouseButtonPress) {
        QApplication::clipboard()->setText(ui->lblUsername->text());
        AppUtil2::info(tr("复制用户名成功"));
    }
    return QFrame::eventFilter(watched, event);
}

void UserInfoWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) hide();
    QFrame::keyPressEvent(event);
}

void UserInfoWidget::focusOutEvent(QFocusEvent* event) {
    hide();
    QFrame::focusOutEvent(event);
}

void UserInfoWidget::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) ui->retranslateUi(this);
}

void UserInfoWidget::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    setMask(cardShape(size()));
}

void UserInfoWidget::paintEvent(QPaintEvent*) {
    // Opaque pixels only, the edge on the shape's own outline: what is painted is what the mask
    // lets through, so no half-covered pixel meets whatever lies behind the window (black where no
    // compositor blends it).
    QPainter painter(this);
    const QRegion shape = cardShape(size());
    for (const QRect& r : shape) painter.fillRect(r, ThemeSheet::colour(QStringLiteral("surface")));
    for (const QRect& r : cardEdge(shape)) painter.fillRect(r, ThemeSheet::colour(QStringLiteral("dialog-edge")));
}

void UserInfoWidget::on_btnFeedback_clicked() {
    hide();
    openFeedbackDialog();
}

void UserInfoWidget::on_btnAbout_clicked() {
    hide();
    openAboutDialog();
}

void UserInfoWidget::on_btnContactUs_clicked() {
    hide();
    // The window stays usable while the details come, and shows that it waits for them.
    QPointer<UserInfoWidget> self(this);
    BusyRequest::start(m_dialogParent ? m_dialogParent : window(), [self]() -> BusyRequest::Answer {
        auto contact = std::make_shared<apifox::ContactUs>();
        auto errorText = std::make_shared<std::string>();
        const Status status = ZQHttp::statusOf(ZQHttp::contactUs(*contact, errorText), errorText);
        return [self, status, contact] {
            if (!status)
                AppUtil2::error(status.text());
            else if (self)
                self->openContactDialog(*contact);
        };
    });
}

void UserInfoWidget::on_btnAboutQT_clicked() {
    hide();
    LOG_INFO("open the about-Qt box");
    AboutQtBox box(m_dialogParent);
    ModalRunner::exec(box);
}

void UserInfoWidget::on_btnBuyHandShank_clicked() {
    hide();
    openShopDialog();
}

void UserInfoWidget::on_btnHelp_clicked() {
    hide();
    DesktopOpener::openWebPageOrSay(QUrl(QString::fromStdString(FAQ_URL) + QLatin1String(kHelpPage)),
                                    parentWidget() ? parentWidget()->window() : nullptr);
}

void UserInfoWidget::on_btnSetting_clicked() {
    hide();
    openSettingDialog();
}

void UserInfoWidget::openSettingDialog() {
    LOG_INFO("open the settings dialog");
    SettingDialog dialog(m_dialogParent);
    ModalRunner::exec(dialog);
}

void UserInfoWidget::openShopDialog() {
    LOG_INFO("open the gamepad shop dialog");
    QrDialog dialog(m_dialogParent);
    ModalRunner::exec(dialog);
}

void UserInfoWidget::openFeedbackDialog() {
    LOG_INFO("open the feedback dialog");
    FeedbackDialog dialog(m_dialogParent);
    ModalRunner::exec(dialog);
}

void UserInfoWidget::openContactDialog(const apifox::ContactUs& contact) {
    LOG_INFO("open the contact dialog");
    ContactUsDialog dialog(contact, m_dialogParent);
    ModalRunner::exec(dialog);
}

void UserInfoWidget::openAboutDialog() {
    LOG_INFO("open the about dialog");
    AboutDialog dialog(m_dialogParent);
    ModalRunner::exec(dialog);
}
