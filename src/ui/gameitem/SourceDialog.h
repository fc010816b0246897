#pragma once
// The confirmation before a game download: the game, its size, who shared the package, which search
// source found it and the disclaimer link; "下载" accepts. Built by the window's get path on its
// stack and run modally. GUI thread only. Owns its widgets.

#include "db/Game.h"
#include "dialogs/BaseDialog.h"
#include "records/DownloadUrl.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;

class SourceDialog : public BaseDialog {
    Q_OBJECT
public:
    SourceDialog(const apifox::DownloadUrl& reply, const db::Game& game, QWidget* parent = nullptr);
    ~SourceDialog() override;

    // Builds the dialog and runs it (through ModalRunner); true when the user chose "下载".
    static bool confirm(const apifox::DownloadUrl& reply, const db::Game& game, QWidget* parent);

    // The disclaimer page in the interface's language, on the service's public web site.
    static QString statementUrl();

    void retranslate() override;

public slots:
    void on_btnStatement_clicked();

private:
    // The card's margin at each side; the statement under the card starts as far in.
    static constexpr int kCardMargin = 9;

    // The areas of the form, called once by the constructor.
    QFrame* buildCard(QWidget* central);
    QHBoxLayout* buildStatementRow(QWidget* central);
    QHBoxLayout* buildButtons(QWidget* central);

    QLabel* m_lblSharerUrl;
    QLabel* m_lblIco;
    QLabel* m_lblName;
    QLabel* m_lblSize;
    QLabel* m_lblSharer;
    QLabel* m_lbl2;
    QHBoxLayout* m_statementRow;
    QPushButton* m_btnStatement;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
    QString m_sharer;
    QString m_source;
    QString m_size;
};
