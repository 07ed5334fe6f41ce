#pragma once
// TipsDlg: the program's one prompt box. A picture, a word-wrapped text, OK
// and an optional Cancel on the frameless dialog base, always on top. Every
// error, notice and yes/no question of the client goes through it.
//
// One seam answers every prompt without showing anything:
//   - SetScript(handler): tests answer each prompt (text, title, okOnly,
//     iconKind -> 1 or 0);
//   - VANTOR_TIPS_ANSWER=0|1 in the environment: the running program answers
//     every prompt with that value;
//   - VANTOR_TIPS_LOG=<file>: one line "title<TAB>text" is appended for every
//     prompt, shown or answered.
//
// Once a close is asked for (SIGTERM, SIGINT), no prompt shows: ShowTips and
// Ask answer 0 at once.
//
// A text taller than the box's text field shows as many whole lines as the
// field holds, with a scroll bar beside them that moves it by whole lines (no
// line is ever cut at the field's edge); the box keeps its size.
//
// Threads: the box is built and run on the GUI thread only. Ask() may be
// called from any thread: off the GUI thread it runs the box on the GUI
// thread through a blocking queued call (the caller must not hold anything
// the GUI thread waits for). ShowTips() of a box does the same when it is
// called off the GUI thread, without using the box it was called on.

#include "widgets/TitleDialog.h"

#include <QString>

#include <functional>
#include <memory>

class QScrollBar;

namespace Ui {
class TipsDlg;
}

class TipsDlg : public CTitleDialog
{
    Q_OBJECT
public:
    typedef std::function<int(const QString& text, const QString& title, bool okOnly, int iconKind)> Script;

    explicit TipsDlg(QWidget* parent = nullptr);
    ~TipsDlg() override;

    // Fills the box and runs it modally: 1 after OK, 0 after Cancel or the
    // title-bar close button. text and title come translated.
    int ShowTips(const QString& text, const QString& title, bool okOnly, int iconKind);

    // A parentless box for one prompt, from any thread.
    static int Ask(const QString& text, const QString& title, bool okOnly = true, int iconKind = 0);

    // Answers every prompt from now on without showing it; an empty handler
    // restores the boxes. Any thread.
    static void SetScript(Script handler);

    // The picture file a box shows for an icon kind (empty: no picture).
    static QString PicturePath(int iconKind);

    // For tests and owners: the form's widgets.
    QToolButton* OkButton() const;
    QToolButton* CancelButton() const;
    QString Text() const;
    bool HasPicture() const;

public slots:
    void onOkClicked();
    void onCancelClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The seam's answer when it answers (1 or 0), -1 when the box must show.
    static int SeamAnswer(const QString& text, const QString& title, bool okOnly, int iconKind);
    static int AskOnGuiThread(const QString& text, const QString& title, bool okOnly, int iconKind);
    // Shows a text taller than its field a window of whole lines at a time,
    // with a scroll bar in the field's place beside it.
    void FitText();
    // Shows the window of lines that begins at line `first`.
    void ShowLines(int first);

    std::unique_ptr<Ui::TipsDlg> m_ui;
    QString m_text;          // the whole text
    QStringList m_lines;     // its lines as the field breaks them, once it scrolls
    int m_linesShown = 0;    // how many lines the field holds whole
    QScrollBar* m_textBar = nullptr;
};
