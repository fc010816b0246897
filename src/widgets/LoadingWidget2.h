#pragma once
// The busy overlay: a dimmed layer with a spinning picture and a text over a widget while the program
// waits. While it is up nothing reaches the covered widgets: it takes the mouse over them, and the
// keyboard and the shortcuts of their whole window. Its quiet form, the busy note (showNote), is only
// the spinning picture and the text in a small box at the widget's centre, and everything goes on
// to the widgets as if it were not there. GUI thread only. Removed by deleting it (the owner that
// showLoading and showNote return does so when it goes out of scope).

#include <QFrame>
#include <QPointer>
#include <QString>

class QLabel;

class LoadingWidget2 : public QFrame {
    Q_OBJECT
public:
    // Deletes the overlay when it goes out of scope, unless the covered widget took it along first.
    class Owner {
    public:
        explicit Owner(LoadingWidget2* overlay = nullptr) : m_overlay(overlay) {}
        Owner(Owner&& other) noexcept : m_overlay(other.m_overlay) { other.m_overlay = nullptr; }
        Owner& operator=(Owner&& other) noexcept;
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;
        ~Owner() { reset(); }

        LoadingWidget2* get() const { return m_overlay; }
        LoadingWidget2* operator->() const { return m_overlay; }
        explicit operator bool() const { return !m_overlay.isNull(); }
        void reset();

    private:
        QPointer<LoadingWidget2> m_overlay;
    };

    enum class Mode { Blocking, Note };

    explicit LoadingWidget2(QWidget* parent, Mode mode = Mode::Blocking);
    ~LoadingWidget2() override;

    // Puts an overlay over parent (not null) with text, or the default text when it is empty.
    static Owner showLoading(QWidget* parent, const QString& text = QString());
    // Puts a busy note with text over parent (not null), which stays usable meanwhile.
    static Owner showNote(QWidget* parent, const QString& text);

    QString text() const;
    Mode mode() const { return m_mode; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool blocks(QObject* receiver, QEvent* event) const;
    // Sizes the layer to the covered widget (a note: its box, centred on it).
    void fitToCovered();

    const Mode m_mode;
    QWidget* m_box;
    QLabel* m_label;
    QPointer<QWidget> m_covered;
};
