#include "dialogs/MessageBox2.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/LineBreaks.h"

Seam<MessageBox2::Responder>& MessageBox2::responderSeam() {
    static auto* slot = new Seam<Responder>();
    return *slot;
}

MessageBox2::MessageBox2(QWidget* parent, const QString& title) : BaseDialog(parent) {
    setObjectName(QStringLiteral("MessageBox"));
    resize(157, 136);
    const Frame frame = buildFrame(QStringLiteral("verticalLayout_2"), 1);
    QWidget* titleBar = frame.titleBar;
    m_centralWidget = frame.central;
    auto* verticalLayout3 = new QVBoxLayout(m_centralWidget);
    verticalLayout3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout3->setContentsMargins(16, 16, 16, 16);

    retranslate();
    setWindowTitle(title);
    initTitleBar(titleBar);
}

MessageBox2::~MessageBox2() = default;

void MessageBox2::retranslate() {
    setWindowTitle(QCoreApplication::translate("MessageBox", "MessageBox"));
}

void MessageBox2::showEvent(QShowEvent* event) {
    if (m_adjustOnFirstShow) {
        m_adjustOnFirstShow = false;
        // The buttons share one width, that of the widest words ("重新打开" beside "取消"); measured
        // once the style sheet has sized each of them.
        if (m_box) {
            ensurePolished();
            int widest = 0;
            for (QAbstractButton* button : m_box->buttons()) {
                button->ensurePolished();
                widest = std::max(widest, button->sizeHint().width());
            }
            for (QAbstractButton* button : m_box->buttons()) button->setMinimumWidth(widest);
        }
        adjustSize();
    }
    BaseDialog::showEvent(event);
}

namespace {

// The widest a message's line may be: a longer message puts its question on a line of its own, and
// a line longer still wraps.
constexpr int kOneLineRoom = 420;
// How far a text that wraps may stray from the room to leave no word alone on a line.
constexpr int kRoomGive = 64;
// The message's picture, a little taller than a line of its text.
constexpr int kIconSide = 24;
// Room the button row keeps above it, on top of the box's own spacing: with it the text and the
// buttons read as two blocks, about as far apart as the buttons are from the bottom edge.
constexpr int kButtonRowGap = 10;
// The most a message's text takes in height before it scrolls, and what the rest of the dialog (its
// title strip, the buttons, the margins) takes of the screen's height beside it.
constexpr int kMostTextHeight = 320;
constexpr int kAroundText = 240;
// Between the text and the scroll bar of a text that scrolls.
constexpr int kScrollBarGap = 8;

}  // namespace

int MessageBox2::mostTextHeight(int lineHeight) const {
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    const int available = shownOn ? shownOn->availableGeometry().height() : 768;
    return std::max(5 * lineHeight, std::min(kMostTextHeight, available - kAroundText));
}

QPixmap MessageBox2::iconPixmap(QMessageBox::Icon icon, int side, qreal ratio) {
    QString file;
    switch (icon) {
        case QMessageBox::Warning:
            file = QStringLiteral(":/icon/ic_warn_24px.svg");
            break;
        case QMessageBox::Critical:
            file = QStringLiteral(":/icon/ic_error_24px.svg");
            break;
        case QMessageBox::Information:
        case QMessageBox::Question:
            file = QStringLiteral(":/icon/ic_info_24px.svg");
            break;
        case QMessageBox::NoIcon:
            return QPixmap();
    }
    // The SVG drawn afresh at the size of the screen's pixels, never a small picture scaled up.
    return QIcon(file).pixmap(QSize(side, side), ratio);
}

void MessageBox2::alignWithFirstLine(QLabel* picture, QLabel* text, int lineHeight) {
    const int side = picture->pixmap().isNull()
                         ? 0
                         : qRound(picture->pixmap().height() / picture->pixmap().devicePixelRatio());
    const int gap = lineHeight - side;
    picture->setContentsMargins(0, std::max(0, gap / 2), 0, 0);
    text->setContentsMargins(0, std::max(0, -gap / 2), 0, 0);
}

QString MessageBox2::questionOnItsOwnLine(const QString& text, const QFontMetrics& metrics, int room) {
    if (text.contains(QLatin1Char('\n')) || metrics.horizontalAdvance(text) <= room) return text;
    if (!text.endsWith(QLatin1Char('?')) && !text.endsWith(QChar(0xFF1F))) return text;
    // The question's start: after the last sentence before it, else after the last Chinese comma.
    const QString body = text.left(text.size() - 1);
    int start = -1;
    for (const QString& end : {QStringLiteral(". "), QStringLiteral("! "), QStringLiteral("? ")}) {
        const int at = body.lastIndexOf(end);
        if (at >= 0) start = std::max(start, int(at + end.size()));
    }
    for (const QChar end : {QChar(0x3002), QChar(0xFF01), QChar(0xFF1F)}) {
        const int at = body.lastIndexOf(end);
        if (at >= 0) start = std::max(start, int(at + 1));
    }
    if (start < 0) {
        const int comma = body.lastIndexOf(QChar(0xFF0C));
        if (comma >= 0) start = comma + 1;
    }
    if (start <= 0 || start >= text.size()) return text;
    return text.left(start).trimmed() + QLatin1Char('\n') + text.mid(start).trimmed();
}

void MessageBox2::fill(const Request& request) {
    m_box = new QMessageBox(QMessageBox::NoIcon, request.title, request.text, QMessageBox::NoButton, this);
    // The program's flat picture in place of the desktop style's stock one.
    if (request.icon != QMessageBox::NoIcon)
        m_box->setIconPixmap(iconPixmap(request.icon, kIconSide, devicePixelRatioF()));
    // A plain child of the dialog, not a window: the dialog gives it the frame and the title strip.
    m_box->setWindowFlags(Qt::MSWindowsFixedSizeDialogHint);
    m_box->setObjectName(QStringLiteral("messageBox"));
    // Messages name games and folders as given: shown as written, never read as markup.
    m_box->setTextFormat(Qt::PlainText);

    // The text stands in a label of the dialog's own, in the box's label's place: the box sizes its
    // label by rules of its own (one line up to half the screen), which cut a long message at the
    // label's edge and cannot break a path at all.
    auto* text = new QLabel(m_box);
    text->setObjectName(QStringLiteral("lblMessage"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->ensurePolished();
    const QFontMetrics metrics = text->fontMetrics();
    if (auto* picture = m_box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
        alignWithFirstLine(picture, text, metrics.height());
    QString shown = questionOnItsOwnLine(request.text, metrics, kOneLineRoom);
    int widest = 0;
    for (const QString& line : shown.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    int width = widest + 4;
    if (width > kOneLineRoom) {
        // A text that wraps: a path breaks after its separators, and the width near the room is the
        // one where no line holds one word alone.
        shown = LineBreaks::breakPaths(shown, text->font(), kOneLineRoom - kRoomGive);
        width = LineBreaks::widthWithoutLoneLine(shown, text->font(), kOneLineRoom, kOneLineRoom - kRoomGive,
                                                 kOneLineRoom + kRoomGive);
    }
    text->setText(shown);
    const int textHeight = text->heightForWidth(width);
    text->setFixedSize(width, textHeight);

    // The box grows with its text up to a height that leaves the dialog on the screen; past that the
    // text scrolls.
    auto* scroll = new QScrollArea(m_box);
    scroll->setObjectName(QStringLiteral("scrMessage"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(text);
    const int most = mostTextHeight(metrics.lineSpacing());
    if (textHeight <= most) {
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFixedSize(width, textHeight);
    } else {
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->ensurePolished();
        scroll->setFixedSize(width + kScrollBarGap + bar->sizeHint().width(), most);
    }
    if (auto* label = m_box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        if (QLayout* grid = m_box->layout()) delete grid->replaceWidget(label, scroll);
        label->hide();
    }

    const QMessageBox::StandardButtons wanted = request.buttons | request.defaultButton;
    for (uint bit = QMessageBox::Ok; bit <= QMessageBox::RestoreDefaults; bit <<= 1) {
        const auto standard = static_cast<QMessageBox::StandardButton>(bit);
        if (!wanted.testFlag(standard)) continue;
        QPushButton* button = m_box->addButton(standard);
        if (!button) continue;
        button->setAutoDefault(false);
        // Words only: some desktop styles put their stock pictures on standard buttons.
        button->setIcon(QIcon());
        if (request.buttonTexts.contains(standard)) button->setText(request.buttonTexts.value(standard));
        if (m_box->defaultButton()) continue;
        const bool isDefault = request.defaultButton != QMessageBox::NoButton
                                   ? request.defaultButton == standard
                                   : m_box->buttonRole(button) == QMessageBox::AcceptRole;
        if (isDefault) m_box->setDefaultButton(button);
    }
    if (auto* row = m_box->findChild<QDialogButtonBox*>()) row->setContentsMargins(0, kButtonRowGap, 0, 0);
    connect(m_box, &QMessageBox::buttonClicked, this, &QDialog::accept);
    m_centralWidget->layout()->addWidget(m_box);
}

QMessageBox::StandardButton MessageBox2::showMessage(
    QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
    const QMap<QMessageBox::StandardButton, QString>& buttonTexts) {
    const Request request{parent, title, text, icon, buttons, defaultButton, buttonTexts};
    if (const Responder responder = responderSeam().get()) return responder(request);

    MessageBox2 dialog(parent, title);
    dialog.fill(request);
    if (dialog.exec() == -1) return QMessageBox::Cancel;
    return dialog.m_box->standardButton(dialog.m_box->clickedButton());
}
