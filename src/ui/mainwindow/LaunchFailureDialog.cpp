#include "ui/mainwindow/LaunchFailureDialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "db/DbUtil.h"
#include "db/Emulator.h"
#include "dialogs/MessageBox2.h"
#include "emulator/Emulator.h"
#include "records/EmuType.h"
#include "widgets/LineBreaks.h"

namespace {

// The texts' width: at least this, and wider up to kWidestText for a headline that then fits one line.
constexpr int kTextWidth = 360;
// The warning picture beside the headline.
constexpr int kIconSide = 32;
constexpr int kWidestText = 560;

}  // namespace

LaunchFailure LaunchFailureDialog::diagnose(const db::Game& game, const QString& romPath,
                                            const Status& failure) {
    using Lack = platform::WineEnvironment::Lack;
    LaunchFailure f;
    f.game = QString::fromStdString(game.name);
    if (failure.code() == Status::Code::NotRun) f.ended = failure.text();
    f.pcGame = game.emu_type == EmuType::PC;
    const QString gameFolder = romPath.isEmpty() ? QString() : FileUtil::parentDir(romPath);
    const bool gameThere = !romPath.isEmpty() && FileUtil::exists(romPath);
    LOG_WARN("game {} did not start: {}", game.id, failure.logText());

    if (f.pcGame) {
        f.folder = FileUtil::exists(gameFolder) ? gameFolder : QString();
        if (!gameThere) {
            f.cause = LaunchFailure::Cause::GameMissing;
            return f;
        }
        f.lack = platform::WineEnvironment::lackFor(romPath);
        f.cause =
            f.lack == Lack::Nothing ? LaunchFailure::Cause::StartFailed : LaunchFailure::Cause::CannotRun;
        return f;
    }

    f.platform = EmuType::name(int(game.emu_type));
    db::Emulator row;
    const std::shared_ptr<Emulator> launcher = Emulator::createByType(int(game.emu_type));
    if (!launcher || !DbUtil::getEmulatorByType(int32_t(game.emu_type), row)) {
        f.cause = LaunchFailure::Cause::NoEmulator;
        f.offersSettings = true;
        return f;
    }
    f.emulator = QString::fromStdString(row.name);
    f.offersSettings = true;
    if (!launcher->emuDir.isEmpty() && FileUtil::exists(launcher->emuDir)) f.folder = launcher->emuDir;
    const QString program = launcher->executablePath(0);
    if (program.isEmpty() || !FileUtil::exists(program)) {
        f.cause = LaunchFailure::Cause::EmulatorMissing;
        return f;
    }
    f.lack = platform::WineEnvironment::lackFor(program);
    if (f.lack != Lack::Nothing) {
        // Installing the emulator again changes nothing: the system lacks what runs it.
        f.cause = LaunchFailure::Cause::CannotRun;
        f.offersSettings = false;
        return f;
    }
    if (!gameThere) {
        f.cause = LaunchFailure::Cause::GameMissing;
        f.folder = FileUtil::exists(gameFolder) ? gameFolder : QString();
        f.offersSettings = false;
        return f;
    }
    f.cause = LaunchFailure::Cause::StartFailed;
    return f;
}

LaunchFailureDialog::LaunchFailureDialog(const LaunchFailure& failure, QWidget* parent)
    : BaseDialog(parent), m_failure(failure) {
    setObjectName(QStringLiteral("LaunchFailureDialog"));
    const Frame frame = buildFrame(QStringLiteral("verticalLayout"), 1);

    auto* column = new QVBoxLayout(frame.central);
    // The buttons stand as far from the bottom edge as from the sides.
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(18);
    auto* top = new QHBoxLayout();
    m_top = top;
    top->setSpacing(14);
    m_lblIcon = new QLabel(frame.central);
    m_lblIcon->setObjectName(QStringLiteral("lblIcon"));
    // The program's flat warning picture, as its message boxes show it.
    m_lblIcon->setPixmap(MessageBox2::iconPixmap(QMessageBox::Warning, kIconSide, devicePixelRatioF()));
    m_lblIcon->setAlignment(Qt::AlignTop);
    top->addWidget(m_lblIcon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(8);
    m_lblHeadline = new QLabel(frame.central);
    m_lblHeadline->setObjectName(QStringLiteral("lblHeadline"));
    m_lblMessage = new QLabel(frame.central);
    m_lblMessage->setObjectName(QStringLiteral("lblMessage"));
    // Names come from the catalogue and the user: shown as they are.
    for (QLabel* label : {m_lblHeadline, m_lblMessage}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setMinimumWidth(kTextWidth);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(label);
    }
    QFont bold = m_lblHeadline->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_lblHeadline->setFont(bold);
    MessageBox2::alignWithFirstLine(m_lblIcon, m_lblHeadline, QFontMetrics(bold).height());
    top->addLayout(texts, 1);
    column->addLayout(top, 1);

    auto* buttons = new QHBoxLayout();
    m_buttons = buttons;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_btnSettings = new QPushButton(frame.central);
    m_btnSettings->setObjectName(QStringLiteral("btnSettings"));
    m_btnFolder = new QPushButton(frame.central);
    m_btnFolder->setObjectName(QStringLiteral("btnFolder"));
    m_btnClose = new QPushButton(frame.central);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton* b : {m_btnSettings, m_btnFolder, m_btnClose}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    m_btnClose->setDefault(true);
    m_btnSettings->setVisible(m_failure.offersSettings);
    m_btnFolder->setVisible(!m_failure.folder.isEmpty());
    column->addLayout(buttons);
    connect(m_btnSettings, &QPushButton::clicked, this, [this] { done(OpenSettings); });
    connect(m_btnFolder, &QPushButton::clicked, this, [this] { done(OpenFolder); });
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);

    retranslate();
    initTitleBar(frame.titleBar);
    adjustSize();
}

LaunchFailureDialog::~LaunchFailureDialog() = default;

QString LaunchFailureDialog::headline() const {
    return m_lblHeadline->text();
}

QString LaunchFailureDialog::explanation() const {
    return m_lblMessage->text();
}

QString LaunchFailureDialog::cannotRunText() const {
    using Lack = platform::WineEnvironment::Lack;
    // Whole sentences per case: which program, what this system lacks, what the user can do.
    const QString& emu = m_failure.emulator;
    switch (m_failure.lack) {
        case Lack::Wine:
            return m_failure.pcGame
                       ? tr("这个游戏是 Windows 程序，需要 Wine 才能运行，但这台电脑上没有安装 Wine。"
                            "请安装 Wine 后再试一次。")
                       : tr("模拟器 %1 是 Windows 程序，需要 Wine 才能运行，但这台电脑上没有安装 "
                            "Wine。请安装 Wine 后再试一次。")
                             .arg(emu);
        case Lack::Wine32Bit:
            return m_failure.pcGame ? tr("这个游戏是 32 位 Windows 程序，需要 32 位 Wine "
                                         "才能运行，但这台电脑上没有安装 32 位 "
                                         "Wine。请安装 32 位 Wine（软件包 wine32:i386）后再试一次。")
                                    : tr("模拟器 %1 是 32 位 Windows 程序，需要 32 位 Wine "
                                         "才能运行，但这台电脑上没有安装 32 "
                                         "位 Wine。请安装 32 位 Wine（软件包 wine32:i386）后再试一次。")
                                          .arg(emu);
        case Lack::System32Bit:
            return m_failure.pcGame
                       ? tr("这个游戏是 32 位 Windows 程序，而这个系统不能运行 32 位程序，所以它无法"
                            "在这台电脑上启动。请在能运行 32 位程序的系统上玩这个游戏。")
                       : tr("模拟器 %1 是 32 位 Windows 程序，而这个系统不能运行 32 位程序，所以它"
                            "无法在这台电脑上启动。请在能运行 32 位程序的系统上玩这个游戏。")
                             .arg(emu);
        case Lack::Nothing:
            break;
    }
    return m_failure.pcGame ? tr("这个游戏是 Windows 程序，这台电脑现在无法运行它。")
                            : tr("模拟器 %1 是 Windows 程序，这台电脑现在无法运行它。").arg(emu);
}

void LaunchFailureDialog::showHeadline() {
    const QString pattern = tr("《%1》未能启动");
    const QString whole = pattern.arg(m_failure.game);
    // A word-wrapped label asks for a little more than the text's advance to hold it on one line.
    const int oneLine = m_lblHeadline->fontMetrics().horizontalAdvance(whole) + 4;
    const int width = std::clamp(oneLine, kTextWidth, kWidestText);
    m_headlineWidth = width;
    const int name = pattern.indexOf(QLatin1String("%1"));
    if (oneLine <= kWidestText || name < 0) {
        m_lblHeadline->setText(whole);
        return;
    }
    // No break between the name and what follows it, nor inside that: spaces that do not break,
    // and a word joiner between any two characters (Chinese breaks between any two otherwise).
    const QChar joiner(0x2060);
    QString tail;
    for (const QChar c : pattern.mid(name + 2)) {
        tail += joiner;
        tail += c == QLatin1Char(' ') ? QChar(QChar::Nbsp) : c;
    }
    m_lblHeadline->setText(pattern.left(name) + m_failure.game + tail);
}

void LaunchFailureDialog::retranslate() {
    setWindowTitle(tr("游戏未能启动"));
    showHeadline();
    QString what;
    switch (m_failure.cause) {
        case LaunchFailure::Cause::NoEmulator:
            what = tr("这台电脑上还没有 %1 平台的模拟器。可以在设置的“模拟器”页中下载它。")
                       .arg(m_failure.platform);
            break;
        case LaunchFailure::Cause::EmulatorMissing:
            what =
                tr("找不到模拟器 %1 的程序文件，它可能被删除或移动了。请在设置的“模拟器”页中删除这个模拟器，"
                   "再重新下载它。")
                    .arg(m_failure.emulator);
            break;
        case LaunchFailure::Cause::CannotRun:
            what = cannotRunText();
            break;
        case LaunchFailure::Cause::GameMissing:
            what = tr("找不到游戏文件，它可能被删除或移动了。可以在“我的游戏”中删除这个游戏，再重新获取。");
            break;
        case LaunchFailure::Cause::StartFailed:
            if (!m_failure.ended.isEmpty()) {
                // How the program ended, as the launch told it, then what the user can do.
                what = m_failure.pcGame
                           ? tr("%1可以打开游戏文件夹查看。").arg(m_failure.ended)
                           : tr("%2可以打开模拟器 %1 的文件夹查看，或在设置的“模拟器”页中重新安装它。")
                                 .arg(m_failure.emulator, m_failure.ended);
                break;
            }
            what = m_failure.pcGame ? tr("游戏程序没有运行起来。可以打开游戏文件夹查看。")
                                    : tr("模拟器 %1 "
                                         "没有运行起来，它的文件可能不完整。可以打开它的文件夹查看，或在设置"
                                         "的“模拟器”页中重新安装它。")
                                          .arg(m_failure.emulator);
            break;
    }
    m_lblMessage->setText(what);
    m_btnSettings->setText(tr("打开模拟器设置"));
    m_btnFolder->setText(m_failure.pcGame || m_failure.cause == LaunchFailure::Cause::GameMissing
                             ? tr("打开游戏文件夹")
                             : tr("打开模拟器文件夹"));
    m_btnClose->setText(tr("关闭"));
    fitTexts();
}

void LaunchFailureDialog::fitTexts() {
    ensurePolished();
    const int besideIcon = m_lblIcon->sizeHint().width() + m_top->spacing();
    const int column = std::max(m_headlineWidth, m_buttons->sizeHint().width() - besideIcon);
    // A little narrower is allowed too: the headline keeps the column's width.
    const int width =
        LineBreaks::widthWithoutLoneLine(m_lblMessage->text(), m_lblMessage->font(), column,
                                         column - kTextWidth / 6, std::max(column, kWidestText));
    m_lblHeadline->setMinimumWidth(std::max(column, width));
    m_lblMessage->setFixedWidth(width);
}
