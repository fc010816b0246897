#pragma once
// One runtime component of the settings dialog's component page: its name, whether it is
// installed, its description, and one button that downloads and installs it. GUI thread only.
// Owns its widgets and a copy of the component.

#include <QWidget>
#include <cstdint>

#include "records/ModuleResp.h"

class ProgressButton;
class QFrame;
class QLabel;

class ModuleItemWidget : public QWidget {
    Q_OBJECT
public:
    ModuleItemWidget(QWidget* parent, const apifox::Module& module);
    ~ModuleItemWidget() override;

    // Texts from the component, the button's item and texts, then its status.
    void initView();
    // Shows a status (apifox::ModuleStatus; another value reads as in progress).
    void setStatus(std::int64_t status);

    const apifox::Module& module() const { return m_module; }
    ProgressButton* installButton() const { return m_btnInstall; }

    // Whether installing the component restarts the system, so the user is asked first.
    static bool restartsSystem(const std::string& name);

signals:
    // Emitted by the settings dialog when the row's task finished.
    void installFinished();

public slots:
    void on_btnInstall_clicked();
    void onInstallFinished();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildForm();
    void retranslate();

    apifox::Module m_module;
    QFrame* m_frmCard = nullptr;
    QLabel* m_lblName = nullptr;
    QLabel* m_lblStatus = nullptr;
    QLabel* m_lblDesc = nullptr;
    ProgressButton* m_btnInstall = nullptr;
};
