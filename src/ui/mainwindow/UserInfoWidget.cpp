#include "ui/mainwindow/UserInfoWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>
#include <QUrl>
#include <memory>
#include <string>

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
// The card's corner radius (the style sheet's for #wigBk).
constexpr int kCornerRadius = 12;

}  // namespace

UserInfoWidget::UserInfoWidget(QWidget* parent) : QFrame(parent), ui(new Ui::UserInfoWidget) {
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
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
    ui->btnContactUs->setIcon(QIcon(QStringLiteral(":/icon/ic_help.svg")));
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
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    setMask(QRegion(card.toFillPolygon().toPolygon()));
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
        const int code = ZQHttp::contactUs(*contact, errorText);
        return [self, code, contact, errorText] {
            if (code != 1)
                AppUtil2::error(QString::fromStdString(*errorText));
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
