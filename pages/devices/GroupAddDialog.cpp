/*
 * Fits the name form into the title dialog's content area and ends the dialog through the two
 * button slots.
 */
#include "pages/devices/GroupAddDialog.h"

#include "ui_GroupAddDialog.h"

#include "core/Tr.h"
#include "pages/devices/DevicePageCommon.h"

#include <QVBoxLayout>

CGroupAddDialog::CGroupAddDialog(QWidget* parent)
    : CTitleDialog(parent)
    , m_ui(new Ui::CGroupAddDialog)
{
    QWidget* form = new QWidget(this);
    m_ui->setupUi(form);
    ContentLayout()->addWidget(form);
    m_ui->m_lbGroupName->setText(Tr("Dev.Group Name"));
    // One byte is held back for the terminator.
    DevicePage::LimitName(m_ui->m_edGroupName, int(sizeof(ORG_INFO::OrgName)) - 1);
    DevicePage::StyleOperateButton(m_ui->m_btnOK, Tr("OK"), true);
    DevicePage::StyleOperateButton(m_ui->m_btnCancel, Tr("Cancel"), true);
    connect(m_ui->m_btnOK, &QToolButton::clicked, this, &CGroupAddDialog::slot_btnOk);
    connect(m_ui->m_btnCancel, &QToolButton::clicked, this, &CGroupAddDialog::slot_btnCancel);
}

// Defined here, where the full Ui class is known, because the unique_ptr has to delete it.
CGroupAddDialog::~CGroupAddDialog() = default;

void CGroupAddDialog::slot_btnOk()
{
    // Stored before accept, so the caller finds it once the dialog closes.
    GroupName = m_ui->m_edGroupName->text();
    accept();
}

void CGroupAddDialog::slot_btnCancel()
{
    reject();
}
