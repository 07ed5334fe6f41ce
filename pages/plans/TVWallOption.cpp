#include "pages/plans/TVWallOption.h"

#include "ui_TVWallOption.h"

#include "core/Tr.h"
#include "pages/live/MyDeviceListModel.h"

void RegisterEditModeType()
{
    qRegisterMetaType<EDITMODE>("EDITMODE");
}

CTVWallOption::CTVWallOption(QWidget* parent) : QWidget(parent), m_ui(new Ui::CTVWallOption)
{
    RegisterEditModeType();
    m_ui->setupUi(this);
    m_ui->m_TVWallEditModeBtn->setText(Tr("TVWall.TVWallConfig"));
    m_ui->m_MonitorPlanModeBtn->setText(Tr("TVWall.TourConfig"));
    // The tabs' faces are light when not chosen and blue when chosen: dark
    // text on the one, white on the other, not the program's light text.
    for (QToolButton* tab : {m_ui->m_TVWallEditModeBtn, m_ui->m_MonitorPlanModeBtn})
        tab->setStyleSheet(QStringLiteral("QToolButton{color:rgb(30, 34, 40);}"
                                          "QToolButton:hover, QToolButton:checked{color:rgb(255, 255, 255);}"));
    m_pWallModel.reset(new CMyDeviceListModeModel(LIST_TYPE4_DEVICES));
    m_pTourModel.reset(new CMyDeviceListModeModel(LIST_OTHER_DEVICES | LIST_VIDEO_CHANNELS));
}

CTVWallOption::~CTVWallOption()
{
    // The view lets go of the models before they go.
    m_ui->m_deviceTree->setModel(nullptr);
}

QTreeView* CTVWallOption::DeviceTree() const
{
    return m_ui->m_deviceTree;
}

void CTVWallOption::showEvent(QShowEvent* event)
{
    m_ui->m_deviceTree->setModel(m_ui->m_TVWallEditModeBtn->isChecked() ? m_pWallModel.get() : m_pTourModel.get());
    QWidget::showEvent(event);
}

void CTVWallOption::on_m_TVWallEditModeBtn_clicked()
{
    m_ui->m_TVWallEditModeBtn->setChecked(true);
    m_ui->m_MonitorPlanModeBtn->setChecked(false);
    m_ui->m_deviceTree->setModel(m_pWallModel.get());
    emit editModeChanged(WALL_CONFIG_MODE);
}

void CTVWallOption::on_m_MonitorPlanModeBtn_clicked()
{
    m_ui->m_TVWallEditModeBtn->setChecked(false);
    m_ui->m_MonitorPlanModeBtn->setChecked(true);
    m_ui->m_deviceTree->setModel(m_pTourModel.get());
    emit editModeChanged(TOUR_CONFIG_MODE);
}
