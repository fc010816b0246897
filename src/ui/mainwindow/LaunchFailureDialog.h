#pragma once
// Tells the user that a game could not start: which game, which emulator, what is wrong, in the
// user's words, and what the program can do about it (the emulators page of the settings to install
// the emulator again, the folder of the emulator or of the game). It stays until the user closes it.
// diagnose works out the failure (any thread: it reads the library and looks at files); the dialog
// itself is GUI thread only and owns its widgets. The window opens it through ModalRunner and acts
// on the remedy the user chose (the dialog's result).

#include <QString>

#include "base/Status.h"
#include "db/Game.h"
#include "dialogs/BaseDialog.h"
#include "platform/WineEnvironment.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

// What became of a start that failed, found from the state of the library and the disk.
struct LaunchFailure {
    enum class Cause {
        NoEmulator,       // the library knows no emulator of the game's platform
        EmulatorMissing,  // the emulator's program file is not there
        CannotRun,        // a Windows program this system cannot run (no Wine, no 32-bit Wine)
        GameMissing,      // the game's own file is not there
        StartFailed,      // everything is there, and the emulator (or PC game) still did not start
    };
    Cause cause = Cause::StartFailed;
    QString game;      // the game's name
    QString emulator;  // the emulator's name; empty for a PC game or without an emulator
    QString platform;  // the platform's name; empty for a PC game
    // CannotRun: what the system lacks to run the Windows program.
    platform::WineEnvironment::Lack lack = platform::WineEnvironment::Lack::Nothing;
    QString folder;  // the folder "open the folder" shows (the emulator's or the game's); empty: none
    bool pcGame = false;
    // How the program ended where its end is why the game did not run (Windows would not start it,
    // a PC game ended at once with an error code), in the user's words as the launch told it; shown
    // with a failed start. Empty otherwise.
    QString ended;
    // The emulators page of the settings is of use (the emulator can be installed there again).
    bool offersSettings = false;
};

class LaunchFailureDialog : public BaseDialog {
    Q_OBJECT
public:
    // The dialog's result for the remedies (closing gives QDialog::Rejected).
    enum Remedy { OpenSettings = 2, OpenFolder = 3 };

    // Why the start of `game` from `romPath` failed, `failure` being what the launch said
    // (EmulatorUtil::launchGame): logged, and shown only where the program did not run (NotRun),
    // whose words name no path; other words may name paths and the runner's words. Any thread.
    static LaunchFailure diagnose(const db::Game& game, const QString& romPath, const Status& failure);

    explicit LaunchFailureDialog(const LaunchFailure& failure, QWidget* parent = nullptr);
    ~LaunchFailureDialog() override;

    void retranslate() override;
    const LaunchFailure& failure() const { return m_failure; }

    // The headline and the explanation as shown (tests, screenshots).
    QString headline() const;
    QString explanation() const;

private:
    // The explanation of a Windows program this system cannot run.
    QString cannotRunText() const;
    // The headline in its label, and the texts' width: one line when it fits the widest the texts
    // may grow; a longer one breaks inside the game's name only, the words after it kept together.
    void showHeadline();
    // The texts' width once every text is in place: the headline's, or the buttons' below when
    // they need more, widened (or narrowed a little) until the explanation leaves no word alone
    // on its last line.
    void fitTexts();

    LaunchFailure m_failure;
    QHBoxLayout* m_top;
    QHBoxLayout* m_buttons;
    int m_headlineWidth = 0;
    QLabel* m_lblIcon;
    QLabel* m_lblHeadline;
    QLabel* m_lblMessage;
    QPushButton* m_btnSettings;
    QPushButton* m_btnFolder;
    QPushButton* m_btnClose;
};
