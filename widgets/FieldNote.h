#pragma once
// CFieldNote: a short note said at an input field, such as what the field
// did not take. It is a small window of its own, its text wrapped to at most
// MaxTextWidth() pixels, placed where it covers no button of the field's
// window: under the field, else beside the window, else above the field,
// else under the window (on the field's screen). It takes no click and no focus:
// a press where it lies reaches what lies under it. One note shows at a
// time. It goes after a while (10 s and 40 ms a character), at the next key
// or mouse button pressed anywhere, and when its field or the field's
// window hides, moves or goes; it is deleted with its field at the latest.
// GUI thread only.

#include <QLabel>
#include <QPointer>
#include <QTimer>

class CFieldNote : public QLabel
{
    Q_OBJECT
public:
    // Shows the note at the field (in place of the one shown before).
    static void Show(QWidget* field, const QString& text);
    // Takes the note shown now away, if any.
    static void HideNote();
    // The note shown now; null when none shows.
    static CFieldNote* Current();
    // Its text; empty when none shows.
    static QString ShownText() { return Current() ? Current()->text() : QString(); }

    static int MaxTextWidth() { return 320; }

    QWidget* Field() const { return m_field; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    ~CFieldNote() override;

private:
    CFieldNote(QWidget* field, const QString& text);

    // Sizes the note to its text and puts it where it covers no button.
    void Place();

    QPointer<QWidget> m_field;
    QPointer<QWidget> m_window;
    QTimer m_timer;
};
