#include "ui/paneldialogs/FeedbackDialog.h"

#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppUtil2.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/Logging.h"
#include "base/TaskWait.h"
#include "download/ZipUtil.h"
#include "webapi/NetError.h"
#include "webapi/ZQHttp.h"
#include "widgets/LoadingWidget2.h"

namespace {

// The uploads' wait: the log's zip and three pictures of up to 5 MiB may take a while to send.
constexpr int kUploadWaitMs = 120000;
// The note's lines, in percent of the font's line height.
constexpr int kNoteLineHeight = 140;
// The form's width, and its margin all round.
constexpr int kWidth = 457;
constexpr int kMargin = 16;
// The lines the description box shows above its counter, however tall the note under it wraps.
constexpr int kDescLines = 4;

// The log part's outcome, handed back from the pool.
struct LogPart {
    std::mutex mutex;
    Status status;          // the upload's
    QString cropped;        // the copy of the log's tail, "" when none was made
    std::string attachUrl;  // the zip's address, "" when nothing was uploaded
};

struct PictureUpload {
    std::mutex mutex;
    Status status;
    std::vector<apifox::UploadResp> results;
};

// The current log file, read under the sink's own lock (filename() takes it); "" without a file sink.
QString currentLogFile() {
    const auto sink = LOG_SINK;
    return sink ? QString::fromStdString(sink->filename()) : QString();
}

// Crops, zips and uploads the log's tail; runs on the pool. Ends with the upload's Status, a success
// when there was nothing to upload.
void sendLogPart(const std::shared_ptr<LogPart>& part, const QString& logFile) {
    Status status;
    QString cropped;
    std::string attach;
    try {
        cropped = ZqUtil::cropFile(logFile);
        if (!FileUtil::exists(cropped)) {
            LOG_WARN("log file not exist. {}", cropped);
        } else {
            const QString zip = FileUtil::parentDir(cropped) + QLatin1Char('/') +
                                FileUtil::baseName(cropped) + QStringLiteral(".zip");
            FileUtil::remove(zip);
            if (!ZipUtil::compress({cropped}, zip)) {
                LOG_WARN("zip compress fail.");
            } else {
                std::vector<apifox::UploadResp> results;
                auto error = std::make_shared<std::string>();
                status = ZQHttp::statusOf(ZQHttp::upload({zip}, results, error), error);
                if (status && !results.empty() && results.front().data)
                    attach = results.front().data->fullurl;
                if (status) LOG_DEBUG("attach url {}", attach);
            }
        }
    } catch (const std::exception& e) {
        LOG_ERROR("feedback log part: {}", e.what());
        status = Status::cause(Status::Code::Failed);
    }
    std::lock_guard<std::mutex> lock(part->mutex);
    part->status = status;
    part->cropped = cropped;
    part->attachUrl = attach;
}

void uploadPictures(const std::shared_ptr<PictureUpload>& job, const QStringList& files) {
    std::vector<apifox::UploadResp> results;
    auto error = std::make_shared<std::string>();
    Status status = Status::cause(Status::Code::Failed);
    try {
        status = ZQHttp::statusOf(ZQHttp::upload(files, results, error), error);
    } catch (const std::exception& e) {
        LOG_ERROR("feedback pictures: {}", e.what());
    }
    std::lock_guard<std::mutex> lock(job->mutex);
    job->status = status;
    job->results = std::move(results);
}

// The text cut to at most max UTF-16 units, never between the two halves of a surrogate pair.
QString cutText(const QString& text, int max) {
    if (text.size() <= max) return text;
    int cut = max;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut);
}

}  // namespace

Seam<FeedbackDialog::FileChooser>& FeedbackDialog::fileChooserSeam() {
    using Slot = Seam<FileChooser>;
    static auto* slot =
        new Slot(FileChooser([](QWidget* parent, const QString& caption, const QString& filter) {
            return QFileDialog::getOpenFileNames(parent, caption, QString(), filter);
        }));
    return *slot;
}

FeedbackDialog::FeedbackDialog(QWidget* parent) : BaseDialog(parent) {
    buildForm();
    setWindowTitle(tr("意见反馈"));
    initTitleBar(findChild<QWidget*>(QStringLiteral("wigTitleBar")));
}

FeedbackDialog::~FeedbackDialog() = default;

void FeedbackDialog::buildForm() {
    setObjectName(QStringLiteral("FeedbackDialog"));
    resize(kWidth, 510);
    const Frame frame = buildFrame(QStringLiteral("verticalLayout"), 1);
    QWidget* central = frame.central;
    auto* layout = new QVBoxLayout(central);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

    buildDescription(central, layout);

    auto* attachments = new QWidget(central);
    attachments->setObjectName(QStringLiteral("wigAttachments"));
    attachments->setMinimumHeight(116);
    layout->addWidget(attachments);
    // Says what goes with every report, so nobody is surprised by the log and the machine summary.
    m_lblAttachNote = new QLabel(central);
    m_lblAttachNote->setObjectName(QStringLiteral("lblAttachNote"));
    m_lblAttachNote->setWordWrap(true);
    m_lblAttachNote->setTextFormat(Qt::RichText);
    layout->addWidget(m_lblAttachNote);

    buildContact(central, layout);
    buildButtons(central, layout);
    buildDescCounter();
    m_edtQQ->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{5,11}")), this));
    m_edtPhone->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{11}")), this));

    QHBoxLayout* row = buildPictureSlots(attachments);
    buildAddBox(attachments);
    row->addWidget(m_addBox, 1, Qt::AlignLeft | Qt::AlignVCenter);
    m_addBox->installEventFilter(this);

    retranslate();
}

void FeedbackDialog::buildDescription(QWidget* central, QVBoxLayout* layout) {
    m_lblDesc = new QLabel(central);
    m_lblDesc->setObjectName(QStringLiteral("lblDesc"));
    layout->addWidget(m_lblDesc);
    m_edtDesc = new QTextEdit(central);
    m_edtDesc->setObjectName(QStringLiteral("edtDesc"));
    m_edtDesc->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_edtDesc->setUndoRedoEnabled(false);
    m_edtDesc->setAcceptRichText(false);
    m_lblDesc->setBuddy(m_edtDesc);
    layout->addWidget(m_edtDesc);
}

// Each number's field has its name beside it, so a filled field still says what it holds.
void FeedbackDialog::buildContact(QWidget* central, QVBoxLayout* layout) {
    layout->addSpacing(6);
    m_lblContact = new QLabel(central);
    m_lblContact->setObjectName(QStringLiteral("lblContact"));
    layout->addWidget(m_lblContact);
    auto* fields = new QGridLayout();
    fields->setObjectName(QStringLiteral("gridContact"));
    fields->setHorizontalSpacing(12);
    fields->setVerticalSpacing(8);
    fields->setColumnStretch(1, 1);
    m_lblPhone = new QLabel(central);
    m_lblPhone->setObjectName(QStringLiteral("lblPhone"));
    m_edtPhone = new QLineEdit(central);
    m_edtPhone->setObjectName(QStringLiteral("edtPhone"));
    m_lblQQ = new QLabel(central);
    m_lblQQ->setObjectName(QStringLiteral("lblQQ"));
    m_edtQQ = new QLineEdit(central);
    m_edtQQ->setObjectName(QStringLiteral("edtQQ"));
    m_lblPhone->setBuddy(m_edtPhone);
    m_lblQQ->setBuddy(m_edtQQ);
    fields->addWidget(m_lblPhone, 0, 0);
    fields->addWidget(m_edtPhone, 0, 1);
    fields->addWidget(m_lblQQ, 1, 0);
    fields->addWidget(m_edtQQ, 1, 1);
    layout->addLayout(fields);
}

void FeedbackDialog::buildButtons(QWidget* central, QVBoxLayout* layout) {
    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttons->setContentsMargins(0, 20, 0, 0);
    buttons->addStretch(1);
    m_btnOk = new QPushButton(central);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnCancel = new QPushButton(central);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnOk, &QPushButton::clicked, this, &FeedbackDialog::on_btnOk_clicked);
    connect(m_edtDesc, &QTextEdit::textChanged, this, &FeedbackDialog::on_edtDesc_textChanged);
}

// The description counter sits in the text box's lower right corner.
void FeedbackDialog::buildDescCounter() {
    m_lblDescCount = new QLabel(QStringLiteral("0/%1").arg(kMaxDescLength), m_edtDesc);
    m_lblDescCount->setObjectName(QStringLiteral("lblDescCount"));
    m_lblDescCount->setFixedSize(100, 20);
    m_lblDescCount->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    auto* counterLayout = new QHBoxLayout(m_edtDesc);
    counterLayout->setContentsMargins(0, 0, 0, 0);
    counterLayout->addWidget(m_lblDescCount, 0, Qt::AlignRight | Qt::AlignBottom);
}

// One hidden slot per picture, each with its remove button; the row also takes the add box.
QHBoxLayout* FeedbackDialog::buildPictureSlots(QWidget* attachments) {
    auto* row = new QHBoxLayout(attachments);
    row->setSpacing(9);
    row->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < kMaxPictures; ++i) {
        auto* slot = new QLabel(attachments);
        const QString name = QStringLiteral("lblItem%1").arg(i + 1);
        slot->setObjectName(name);
        slot->setFixedSize(100, 100);
        slot->setScaledContents(true);
        slot->hide();
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 2, 2, 0);
        auto* remove = new QToolButton(slot);
        remove->setObjectName(QStringLiteral("btnRemove%1").arg(i + 1));
        remove->setIcon(QIcon(QStringLiteral(":/icon/ic_remove_dark.svg")));
        remove->setIconSize(QSize(18, 18));
        slotLayout->addWidget(remove, 0, Qt::AlignRight | Qt::AlignTop);
        connect(remove, &QToolButton::clicked, this, [this, slot, i] { onItemRemoved(slot, i); });
        row->addWidget(slot, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_slots[i] = slot;
    }
    return row;
}

void FeedbackDialog::buildAddBox(QWidget* attachments) {
    m_addBox = new QWidget(attachments);
    m_addBox->setObjectName(QStringLiteral("updater"));
    m_addBox->setFixedSize(100, 100);
    m_addBox->setAttribute(Qt::WA_StyledBackground);
    m_addBox->setCursor(Qt::PointingHandCursor);
    auto* addLayout = new QVBoxLayout(m_addBox);
    auto* lblAdd = new QLabel(m_addBox);
    lblAdd->setObjectName(QStringLiteral("lblAdd"));
    // The SVG drawn at the size it is shown, in the screen's pixels: a small picture stretched
    // would blur.
    constexpr int kPlusSide = 40;
    lblAdd->setPixmap(
        QIcon(QStringLiteral(":/icon/ic_add_24px.svg")).pixmap(QSize(kPlusSide, kPlusSide), devicePixelRatioF()));
    lblAdd->setFixedSize(kPlusSide, kPlusSide);
    addLayout->addWidget(lblAdd, 1, Qt::AlignCenter);
    m_lblCount = new QLabel(QStringLiteral("0/%1").arg(kMaxPictures), m_addBox);
    m_lblCount->setObjectName(QStringLiteral("lblCount"));
    m_lblCount->setAlignment(Qt::AlignCenter);
    addLayout->addWidget(m_lblCount);
}

void FeedbackDialog::retranslate() {
    m_lblDesc->setText(tr("描述"));
    m_edtDesc->setPlaceholderText(tr("请输入问题描述，可点击正文按钮提交截图，方便我们排查问题"));
    // Small print with room between its lines, which plain text cannot have.
    m_lblAttachNote->setText(
        QStringLiteral("<div style=\"line-height:%1%\">%2</div>")
            .arg(kNoteLineHeight)
            .arg(tr("提交时会附上日志的最后一部分、计算机名、设备标识、屏幕尺寸与缩放，以及本机配置摘要"
                    "（处理器、显卡、系统及其位数、程序版本），便于排查问题。")
                     .toHtmlEscaped()));
    // The note wraps at the form's width: as high as its lines are there, which its own size hint,
    // taken at a width of its choosing, is not.
    m_lblAttachNote->ensurePolished();
    m_lblAttachNote->setMinimumHeight(m_lblAttachNote->heightForWidth(kWidth - 2 * kMargin));
    // The box keeps room for a few lines and its counter; a longer note makes the dialog taller, never
    // the box shorter.
    m_edtDesc->ensurePolished();
    const int documentMargins = 2 * qCeil(m_edtDesc->document()->documentMargin());
    m_edtDesc->setMinimumHeight(kDescLines * m_edtDesc->fontMetrics().lineSpacing() + documentMargins +
                                m_lblDescCount->height() + 2 * m_edtDesc->frameWidth());
    m_lblContact->setText(tr("联系方式"));
    m_lblPhone->setText(tr("手机号码"));
    m_lblQQ->setText(tr("QQ号码"));
    m_edtPhone->setPlaceholderText(tr("手机号码（非必填）"));
    m_edtQQ->setPlaceholderText(tr("QQ号码（非必填）"));
    m_btnOk->setText(tr("确定"));
    m_btnCancel->setText(tr("取消"));
}

void FeedbackDialog::on_edtDesc_textChanged() {
    const QString text = m_edtDesc->toPlainText();
    const QString kept = cutText(text, kMaxDescLength);
    if (kept.size() != text.size()) {
        m_edtDesc->setPlainText(kept);
        m_edtDesc->moveCursor(QTextCursor::End);
    }
    m_lblDescCount->setText(QStringLiteral("%1/%2").arg(kept.size()).arg(kMaxDescLength));
}

bool FeedbackDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_addBox && event->type() == QEvent::MouseButtonPress) onItemAdded();
    if (watched == m_addBox && event->type() == QEvent::Paint) {
        // The box's dashed edge in whole pixels: a style sheet's dashed border is drawn as faint
        // half-covered dots.
        QPainter painter(m_addBox);
        QPen pen(ThemeSheet::colour(QStringLiteral("attachment-border")));
        pen.setWidth(1);
        pen.setDashPattern({4, 3});
        painter.setPen(pen);
        painter.drawRect(m_addBox->rect().adjusted(0, 0, -1, -1));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void FeedbackDialog::onItemAdded() {
    if (m_paths.size() >= kMaxPictures) return;
    const QStringList chosen = fileChooserSeam().get()(
        this, tr("选择图片"), tr("图片文件 (%1)").arg(QStringLiteral("*.png *.bmp *.jpg")));
    if (chosen.isEmpty()) return;
    const int places = kMaxPictures - int(m_paths.size());
    for (const QString& path : chosen.mid(0, places)) {
        if (qint64(FileUtil::fileSize(path)) > kMaxPictureBytes) {
            LOG_WARN("file too large. file {}", path);
            continue;
        }
        if (m_paths.contains(path)) continue;
        m_paths.append(path);
    }
    showPictures();
}

void FeedbackDialog::onItemRemoved(QLabel* lbl, int index) {
    Q_UNUSED(lbl);
    if (index < 0 || index >= m_paths.size()) return;
    m_paths.removeAt(index);
    showPictures();
}

void FeedbackDialog::showPictures() {
    for (int i = 0; i < kMaxPictures; ++i) {
        QLabel* slot = m_slots[i];
        if (i >= m_paths.size()) {
            slot->hide();
            slot->clear();
            continue;
        }
        const QPixmap picture(m_paths.at(i));
        slot->setPixmap(picture.scaled(slot->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        slot->show();
    }
    m_lblCount->setText(QStringLiteral("%1/%2").arg(m_paths.size()).arg(kMaxPictures));
}

void FeedbackDialog::on_btnOk_clicked() {
    LoadingWidget2::Owner overlay = LoadingWidget2::showLoading(this, tr("反馈中"));

    const QString desc = m_edtDesc->toPlainText();
    if (desc.isEmpty()) {
        AppUtil2::warning(tr("请输入描述内容"), this);
        m_edtDesc->setFocus();
        return;
    }
    const ErrorText error = std::make_shared<std::string>();
    // The window keeps painting in the waits below; the dialog may be gone when one returns.
    QPointer<FeedbackDialog> self(this);
    const auto waited = [&self, &error](TaskWait::Outcome outcome) {
        if (outcome == TaskWait::Outcome::TimedOut && self)
            AppUtil2::warning(netErrorText(NetError::Timeout), self);
        return outcome == TaskWait::Outcome::Done && self;
    };

    // The log's tail: a missing log or a zip that cannot be written sends the entry without it.
    auto logPart = std::make_shared<LogPart>();
    const QString logFile = currentLogFile();
    if (!waited(TaskWait::forPool([logPart, logFile] { sendLogPart(logPart, logFile); }, kUploadWaitMs)))
        return;
    QString cropped;
    std::string attach;
    Status logStatus;
    {
        std::lock_guard<std::mutex> lock(logPart->mutex);
        cropped = logPart->cropped;
        attach = logPart->attachUrl;
        logStatus = logPart->status;
    }
    if (!logStatus) {
        AppUtil2::warning(logStatus.text(), this);
        return;
    }

    // The pictures: one that fails ends the send, and no entry goes out without its pictures.
    std::vector<apifox::UploadResp> pictures;
    if (!m_paths.isEmpty()) {
        auto job = std::make_shared<PictureUpload>();
        const QStringList files = m_paths;
        if (!waited(TaskWait::forPool([job, files] { uploadPictures(job, files); }, kUploadWaitMs))) return;
        Status pictureStatus;
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            pictures = job->results;
            pictureStatus = job->status;
        }
        if (!pictureStatus) {
            AppUtil2::warning(pictureStatus.text(), this);
            return;
        }
    }

    const Status status =
        ZQHttp::statusOf(ZQHttp::feedback(desc.toStdString(), pictures, attach, m_edtQQ->text().toStdString(),
                                          m_edtPhone->text().toStdString(), error),
                         error);
    if (!cropped.isEmpty()) FileUtil::remove(cropped);
    if (!self) return;
    if (status) {
        AppUtil2::success(tr("反馈成功"));
        close();
    } else {
        AppUtil2::error(tr("反馈失败(%1)").arg(status.text()), this);
    }
}
