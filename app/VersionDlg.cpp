/*
 * Builds a small version box from a generated form, fills it with the caller's text and runs it
 * modally until OK ends it through accept().
 */
#include "app/VersionDlg.h"

#include "ui_VersionDlg.h"

#include "app/DialogStyle.h"
#include "core/Tr.h"

#include <QVBoxLayout>

VersionDlg::VersionDlg(QWidget* parent)
    : CTitleDialog(parent), m_ui(new Ui::VersionDlg)
{
    {
        // The form is built on a throwaway host. Adding its widget to the dialog's layout gives it
        // a new parent, so it survives when the host dies at the closing brace.
        QWidget host;
        m_ui->setupUi(&host);
        ContentLayout()->addWidget(m_ui->widget);
    }
    KeepPositionedContent(m_ui->widget, 5);
    m_ui->m_OKBtn->setText(Tr("OK"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    m_ui->m_OKBtn->setStyleSheet(DialogButtonStyle());
    connect(m_ui->m_OKBtn, &QToolButton::clicked, this, &VersionDlg::onOkClicked);
    resize(425, 180);
    // The height is pinned at 180; only the width may grow, from 425 to 525.
    setMinimumSize(425, 180);
    setMaximumSize(525, 180);
}

VersionDlg::~VersionDlg() = default;

QLabel* VersionDlg::TextLabel() const { return m_ui->m_versionInfo; }
QToolButton* VersionDlg::OkButton() const { return m_ui->m_OKBtn; }

void VersionDlg::SetVersionText(const QString& text)
{
    m_ui->m_versionInfo->setText(text);
    m_ui->m_versionInfo->setWordWrap(true);
    SetTitle(Tr("Vantor3 Version Information"));
}

int VersionDlg::ShowVersion(const QString& text)
{
    SetVersionText(text);
    return exec();
}

void VersionDlg::onOkClicked()
{
    accept();
}
