#pragma once
// One emulator of the settings dialog's emulator page: name and platform, version, installed state
// and description; an installed emulator offers reset of its input configuration, removal, its
// folder and a run of its own program to change its settings, one that is not installed a download.
// GUI thread only; the settings run goes to THREAD_POOL and reports back here. Owns its widgets and
// a copy of its database row.

#include <QPointer>
#include <QString>
#include <QWidget>

#include "db/Emulator.h"

class ProgressButton;
class QFrame;
class QSpacerItem;
class QLabel;
class QToolButton;

class EmuItemWidget : public QWidget {
    Q_OBJECT
public:
    EmuItemWidget(QWidget* parent, const db::Emulator& emulator);
    ~EmuItemWidget() override;

    // The texts and icons from the row, then its installed state.
    void initView();
    // Shows whether the row's emulator is installed.
    void updateStatus();

    const db::Emulator& emulator() const { return m_emulator; }
    // Replaces the row's copy (the dialog reads it again once a download finished).
    void setEmulator(const db::Emulator& emulator) { m_emulator = emulator; }
    ProgressButton* downloadButton() const { return m_btnDownload; }
    // True while the emulator's own program runs for its settings.
    bool isSettingRunning() const { return m_settingRunning; }

    // The emulator's folder when it is one safe name below its platform's folder and resolves (links
    // included) inside the emulators' root; empty otherwise, so nothing acts outside that root.
    static QString checkedEmulatorDir(const db::Emulator& emulator);

public slots:
    void on_tbReset_clicked();
    void on_tbRemove_clicked();
    void on_tbOpen_clicked();
    void on_tbSetting_clicked();
    void on_btnDownload_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildForm();
    // Measures the room right of the last tool's drawing (m_toolsRoom).
    void alignTools();
    void retranslate();
    // Shows that the settings run is under way (or over): the actions are off meanwhile.
    void setSettingRunning(bool running);
    // What the confirmed reset and removal do; they work on the copy of the row taken at the click
    // (the row itself may be gone once the question was answered) and update `row` when it is not.
    static void resetConfiguration(const db::Emulator& emulator);
    static void removeEmulator(db::Emulator emulator, QPointer<EmuItemWidget> row, QPointer<QWidget> window);
    // The settings run itself, on a pool thread: the emulator's configuration in, its program run to
    // its end, its configuration back out. Holds the game launch slot throughout.
    static void runSettings(const db::Emulator& emulator, int controlMode);

    db::Emulator m_emulator;
    QFrame* m_frmCard = nullptr;
    QLabel* m_lblName = nullptr;
    QLabel* m_lblStatus = nullptr;
    QLabel* m_lblVersion = nullptr;
    QLabel* m_lblDesc = nullptr;
    QToolButton* m_tbReset = nullptr;
    QToolButton* m_tbRemove = nullptr;
    QToolButton* m_tbOpen = nullptr;
    QToolButton* m_tbSetting = nullptr;
    // After the download button: the room the tools leave right of their last drawing, so a row
    // that offers a download ends it where an installed row's tools end their drawing.
    QSpacerItem* m_end = nullptr;
    int m_toolsRoom = 0;
    ProgressButton* m_btnDownload = nullptr;
    bool m_settingRunning = false;
};
