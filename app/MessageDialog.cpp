#include "app/MessageDialog.h"

#include "ui_MessageDialog.h"

#include <QLabel>

CMessageDialog::CMessageDialog(QWidget* parent)
    : CTitleDialog(parent), m_ui(new Ui::CMessageDialog)
{
    // The label lies on the window itself, over the base's frame, not in
    // its content layout.
    m_ui->setupUi(this);
    m_ui->m_labelText->raise();
}

CMessageDialog::~CMessageDialog() = default;

void CMessageDialog::SetText(const QString& text)
{
    m_ui->m_labelText->setText(text);
}

QString CMessageDialog::Text() const
{
    return m_ui->m_labelText->text();
}
