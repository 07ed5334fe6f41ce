#pragma once
// CMessageDialog: a bare text window on the frameless dialog base, without
// buttons, shown while its owner does something that ends it (the owner
// closes it). GUI thread only.

#include "widgets/TitleDialog.h"

#include <memory>

namespace Ui {
class CMessageDialog;
}

class CMessageDialog : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CMessageDialog(QWidget* parent = nullptr);
    ~CMessageDialog() override;

    void SetText(const QString& text);
    QString Text() const;

private:
    std::unique_ptr<Ui::CMessageDialog> m_ui;
};
