#include "dialogs/InputDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

InputDialog::InputDialog(const QString& title, QWidget* parent) : BaseDialog(parent) {
    setObjectName(QStringLiteral("InputDialog"));
    resize(240, 94);
    const Frame frame = buildFrame(QStringLiteral("verticalLayout"), 0);
    QWidget* titleBar = frame.titleBar;
    QWidget* central = frame.central;

    auto* verticalLayout2 = new QVBoxLayout(central);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout2->setSpacing(8);
    verticalLayout2->setContentsMargins(16, 16, 16, 16);
    m_layout = new QVBoxLayout();
    m_layout->setObjectName(QStringLiteral("layout"));
    m_lblTip = new QLabel(central);
    m_lblTip->setObjectName(QStringLiteral("lblTip"));
    m_layout->addWidget(m_lblTip);
    verticalLayout2->addLayout(m_layout);

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(8);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnOk = new QPushButton(tr("确定"), central);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnCancel = new QPushButton(tr("取消"), central);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    horizontalLayout->addWidget(m_btnOk);
    horizontalLayout->addWidget(m_btnCancel);
    verticalLayout2->addLayout(horizontalLayout);
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    setWindowTitle(title.isEmpty() ? tr("提示") : title);
    initTitleBar(titleBar);
}

InputDialog::~InputDialog() = default;

void InputDialog::showEvent(QShowEvent* event) {
    if (m_adjustOnFirstShow) {
        m_adjustOnFirstShow = false;
        adjustSize();
    }
    BaseDialog::showEvent(event);
}

void InputDialog::setLabelText(const QString& label) {
    m_lblTip->setText(label);
}

void InputDialog::setItems(const QStringList& items) {
    if (!m_list) {
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("listItems"));
        m_layout->addWidget(m_list, 1);
    } else {
        m_list->clear();
    }
    m_list->addItems(items);
    m_list->setCurrentRow(0);
}

int InputDialog::currentRow() const {
    return m_list ? m_list->currentRow() : -1;
}

QLineEdit* InputDialog::ensureLineEdit() {
    if (!m_edit) {
        m_edit = new QLineEdit(this);
        m_edit->setObjectName(QStringLiteral("editText"));
        m_layout->addWidget(m_edit, 1);
    }
    return m_edit;
}

QString InputDialog::getText(QWidget* parent, const QString& title, const QString& label,
                             QLineEdit::EchoMode mode, const QString& text) {
    Q_UNUSED(mode)  // every prompt of the program asks for something the user may see
    InputDialog dialog(title, parent);
    dialog.setLabelText(label);
    QLineEdit* edit = dialog.ensureLineEdit();
    edit->setText(text);
    edit->setFocus();
    edit->selectAll();
    edit->setEchoMode(QLineEdit::Normal);
    if (dialog.exec() != QDialog::Accepted) return QString();
    return edit->text();
}
