#include "ui/gameitem/PictureDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "widgets/QtCarousel.h"

QSize PictureDialog::sizeFor(const QSize& picture, int availableHeight) {
    // A picture that failed to load has no shape: dividing by its width or height is not possible.
    if (picture.width() <= 0 || picture.height() <= 0) return kDefaultSize;
    int width = 600;
    int height = int(qint64(picture.height()) * 600 / picture.width());
    if (availableHeight < height + 50) {
        height = availableHeight - 50;
        width = int(qint64(picture.width()) * height / picture.height());
    }
    if (width <= 0 || height <= 0) return kDefaultSize;
    return QSize(width, height);
}

PictureDialog::PictureDialog(const QString& title, const QList<BannerItem>& pictures, int index,
                             QWidget* parent)
    : BaseDialog(parent) {
    setObjectName(QStringLiteral("PictureDialog"));
    resize(400, 354);
    const Frame frame = buildFrame(QStringLiteral("verticalLayout"), 1);
    auto* layout = new QVBoxLayout(frame.central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_wigBanner = new QtCarousel(frame.central);
    m_wigBanner->setObjectName(QStringLiteral("wigBanner"));
    layout->addWidget(m_wigBanner, 1);

    setWindowTitle(title);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() : 1080;
    const QSize first = pictures.isEmpty() ? QSize() : pictures.first().pixmap.size();
    resize(sizeFor(first, available));

    m_wigBanner->setLoop(false);
    m_wigBanner->setIndicatorInside(true);
    m_wigBanner->setArrowMode(QtCarousel::ArrowsAlways);
    m_wigBanner->setDisplayMode(QtCarousel::Single);
    // The carousel's first tick steps forward once, onto `index`.
    m_wigBanner->setCurrentIndex(index - 1);
    m_wigBanner->setAutoPlay(false);
    m_wigBanner->setItems(pictures);

    initTitleBar(frame.titleBar);
    m_wigBanner->setFocus();
}

PictureDialog::~PictureDialog() = default;

void PictureDialog::showEvent(QShowEvent* event) {
    BaseDialog::showEvent(event);
    if (m_placed) return;
    m_placed = true;
    const QWidget* over = parentWidget() ? parentWidget()->window() : this;
    const QScreen* screen = over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    const QRect frame = frameGeometry();
    move(pos() + free.center() - frame.center());
}
