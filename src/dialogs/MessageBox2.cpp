#include "dialogs/MessageBox2.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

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
        adjustSize();
    }
    BaseDialog::showEvent(event);
}

void MessageBox2::fill(const QString& title, const QString& text, QMessageBox::Icon icon,
                       QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    m_box = new QMessageBox(icon, title, text, QMessageBox::NoButton, this);
    // A plain child of the dialog, not a window: the dialog gives it the frame and the title strip.
    m_box->setWindowFlags(Qt::MSWindowsFixedSizeDialogHint);
    m_box->setObjectName(QStringLiteral("messageBox"));
    // Messages name games and folders as given: shown as written, never read as markup.
    m_box->setTextFormat(Qt::PlainText);

    const QMessageBox::StandardButtons wanted = buttons | defaultButton;
    for (uint bit = QMessageBox::Ok; bit <= QMessageBox::RestoreDefaults; bit <<= 1) {
        const auto standard = static_cast<QMessageBox::StandardButton>(bit);
        if (!wanted.testFlag(standard)) continue;
        QPushButton* button = m_box->addButton(standard);
        if (!button) continue;
        button->setAutoDefault(false);
        // Words only: some desktop styles put their stock pictures on standard buttons.
        button->setIcon(QIcon());
        if (m_box->defaultButton()) continue;
        const bool isDefault = defaultButton != QMessageBox::NoButton
                                   ? defaultButton == standard
                                   : m_box->buttonRole(button) == QMessageBox::AcceptRole;
        if (isDefault) m_box->setDefaultButton(button);
    }
    connect(m_box, &QMessageBox::buttonClicked, this, &QDialog::accept);
    m_centralWidget->layout()->addWidget(m_box);
}

QMessageBox::StandardButton MessageBox2::showMessage(QWidget* parent, const QString& title,
                                                     const QString& text, QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton) {
    if (const Responder responder = responderSeam().get())
        return responder(Request{parent, title, text, icon, buttons, defaultButton});

    MessageBox2 dialog(parent, title);
    dialog.fill(title, text, icon, buttons, defaultButton);
    if (dialog.exec() == -1) return QMessageBox::Cancel;
    return dialog.m_box->standardButton(dialog.m_box->clickedButton());
}
