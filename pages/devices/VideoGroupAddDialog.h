#pragma once
// CVideoGroupAddDialog: the name of a video group for the live view's "save
// as video group". An editable list of the video groups the store holds (in
// ascending id), from which the operator picks a name or types a new one;
// the text takes at most the 63 bytes of UTF-8 a group's name holds. OK
// keeps the text in GroupName and accepts; Cancel and closing reject. The
// caller decides whether the name is an existing video group. GUI thread.

#include "widgets/TitleDialog.h"

#include <functional>
#include <memory>

namespace Ui {
class CVideoGroupAddDialog;
}

class CVideoGroupAddDialog : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CVideoGroupAddDialog(QWidget* parent = nullptr);
    ~CVideoGroupAddDialog() override;

    // The accepted text; empty until OK.
    QString GroupName;

    Ui::CVideoGroupAddDialog* Form() const { return m_ui.get(); }

    // Builds the dialog, runs it (run: the caller's modal run, exec() when
    // empty) and hands back the name: true when accepted.
    static bool AskName(QString& name, const std::function<int(QDialog*)>& run = {});

public slots:
    void slot_btnOk();
    void slot_btnCancel();

private:
    std::unique_ptr<Ui::CVideoGroupAddDialog> m_ui;
};
