#pragma once
// CGroupAddDialog: asks the name of a group, for adding and for renaming.
// The name field starts empty and takes at most the 63 bytes of UTF-8 that
// a group's name field holds. OK keeps the text in GroupName and accepts;
// Cancel and closing reject. GUI thread.

#include "widgets/TitleDialog.h"

#include <memory>

namespace Ui {
class CGroupAddDialog;
}

class CGroupAddDialog : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CGroupAddDialog(QWidget* parent = nullptr);
    ~CGroupAddDialog() override;

    // The accepted name; empty until OK.
    QString GroupName;

    Ui::CGroupAddDialog* Form() const { return m_ui.get(); }

public slots:
    void slot_btnOk();
    void slot_btnCancel();

private:
    std::unique_ptr<Ui::CGroupAddDialog> m_ui;
};
