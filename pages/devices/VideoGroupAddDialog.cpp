/*
 * Offers the store's video groups in an editable combo box and returns the picked or typed name.
 * Each entry shows a one-line text and carries the held name as item data; slot_btnOk chooses
 * between that data and the typed text and leaves the result in GroupName. AskName wraps building,
 * running and reading the dialog.
 */
#include "pages/devices/VideoGroupAddDialog.h"

#include "ui_VideoGroupAddDialog.h"

#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/devices/DevicePageCommon.h"
#include "widgets/PlainText.h"

#include <QLineEdit>
#include <QVBoxLayout>

CVideoGroupAddDialog::CVideoGroupAddDialog(QWidget* parent)
    : CTitleDialog(parent)
    , m_ui(new Ui::CVideoGroupAddDialog)
{
    QWidget* form = new QWidget(this);
    m_ui->setupUi(form);
    ContentLayout()->addWidget(form);
    m_ui->m_lbGroupName->setText(Tr("Dev.Group Name"));
    DevicePage::StyleOperateButton(m_ui->m_btnOK, Tr("OK"), true);
    DevicePage::StyleOperateButton(m_ui->m_btnCancel, Tr("Cancel"), true);
    connect(m_ui->m_btnOK, &QToolButton::clicked, this, &CVideoGroupAddDialog::slot_btnOk);
    connect(m_ui->m_btnCancel, &QToolButton::clicked, this, &CVideoGroupAddDialog::slot_btnCancel);
    CDataManager* store = CDataManager::Instance();
    ORG_INFO org;
    for (int r = store->FirstGroup(org); r == 0; r = store->NextGroup(org))
        if (org.OrgType == ORG_TYPE_VIDEO_GROUP)
            m_ui->m_cmb->addItem(OneLineText(DevicePage::FieldText(org.OrgName)), DevicePage::FieldText(org.OrgName));
    // One byte of the field is kept for the terminating zero. lineEdit() is null if the combo box
    // is not editable.
    if (QLineEdit* edit = m_ui->m_cmb->lineEdit())
        DevicePage::LimitName(edit, int(sizeof(ORG_INFO::OrgName)) - 1);
}

CVideoGroupAddDialog::~CVideoGroupAddDialog() = default;

void CVideoGroupAddDialog::slot_btnOk()
{
    // A group chosen from the list is named as it is held (the list shows
    // it on one line); a name typed is taken as typed.
    const int chosen = m_ui->m_cmb->currentIndex();
    // The index can still point at a picked row after its text was edited. Picking "Hall" and
    // typing on to "Hall 2" makes the texts differ, so the typed name is taken.
    const bool listed = chosen >= 0 && m_ui->m_cmb->currentText() == m_ui->m_cmb->itemText(chosen);
    GroupName = listed ? m_ui->m_cmb->itemData(chosen).toString() : m_ui->m_cmb->currentText();
    accept();
}

void CVideoGroupAddDialog::slot_btnCancel()
{
    reject();
}

bool CVideoGroupAddDialog::AskName(QString& name, const std::function<int(QDialog*)>& run)
{
    CVideoGroupAddDialog dialog;
    const int result = run ? run(&dialog) : dialog.exec();
    // 1 is QDialog::Accepted; otherwise the caller's name stays untouched.
    if (result != 1)
        return false;
    name = dialog.GroupName;
    return true;
}
