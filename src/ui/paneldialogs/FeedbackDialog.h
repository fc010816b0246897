#pragma once
// The feedback form: a description (at most 200 characters), optional phone and QQ numbers and up to
// three pictures. "确定" sends the zipped tail of the log, then the pictures, then the entry with the
// device id and a summary of the machine; a busy overlay covers the form meanwhile. GUI thread only;
// the file work and the uploads run on THREAD_POOL while the dialog waits for them (TaskWait, at most
// two minutes each), and the entry is a looped request.
// Owns its widgets and the list of attached picture paths.

#include <QStringList>
#include <functional>

#include "dialogs/BaseDialog.h"
#include "base/Seam.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

class FeedbackDialog : public BaseDialog {
    Q_OBJECT
public:
    static constexpr int kMaxDescLength = 200;
    static constexpr int kMaxPictures = 3;
    static constexpr qint64 kMaxPictureBytes = 0x500000;

    // The picture chooser: the chosen files in the chooser's order, none when cancelled.
    using FileChooser =
        std::function<QStringList(QWidget* parent, const QString& caption, const QString& filter)>;
    // The chooser in force; by default the system's file dialog for several files.
    static Seam<FileChooser>& fileChooserSeam();

    explicit FeedbackDialog(QWidget* parent = nullptr);
    ~FeedbackDialog() override;

    void retranslate() override;

    const QStringList& picturePaths() const { return m_paths; }
    QWidget* addBox() const { return m_addBox; }

public slots:
    void on_edtDesc_textChanged();
    void on_btnOk_clicked();
    void onItemRemoved(QLabel* lbl, int index);
    void onItemAdded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    // The areas of the form, called once by buildForm.
    void buildDescription(QWidget* central, QVBoxLayout* layout);
    void buildContact(QWidget* central, QVBoxLayout* layout);
    void buildButtons(QWidget* central, QVBoxLayout* layout);
    void buildDescCounter();
    QHBoxLayout* buildPictureSlots(QWidget* attachments);
    void buildAddBox(QWidget* attachments);
    // Brings the picture slots and the counter in step with the path list.
    void showPictures();

    QStringList m_paths;
    QWidget* m_addBox = nullptr;
    QLabel* m_lblCount = nullptr;
    QLabel* m_lblDescCount = nullptr;
    QLabel* m_slots[kMaxPictures] = {};

    QLabel* m_lblDesc = nullptr;
    QTextEdit* m_edtDesc = nullptr;
    QLabel* m_lblAttachNote = nullptr;
    QLabel* m_lblContact = nullptr;
    QLabel* m_lblPhone = nullptr;
    QLineEdit* m_edtPhone = nullptr;
    QLabel* m_lblQQ = nullptr;
    QLineEdit* m_edtQQ = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
};
