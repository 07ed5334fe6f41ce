#include "pages/playback/PlayBackDlg.h"

#include "pages/shell/PageWiring.h"
#include "platform/DebugOutput.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

CPlayBackDlg::CPlayBackDlg(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("CPlayBackDlg"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QHBoxLayout;
    static const char* const kKeys[6] = {"Tab.Monitor", "Tab.Playback", "Tab.UserManage",
                                          "Tab.DeviceManage", "Tab.Business", "Tab.SystemManage"};
    for (int page = 0; page < 6; ++page) {
        auto* b = new QToolButton(this);
        b->setText(PageWiring::Text(kKeys[page]));
        b->setMinimumWidth(80);
        b->setCheckable(page == 1);
        b->setChecked(page == 1);
        m_tabs[page] = b;
        tabs->addWidget(b);
        if (page != 1) {
            connect(b, &QToolButton::clicked, this, [this, page] {
                hide();
                emit sig_changeMainPage(page);
            });
        }
    }
    tabs->addStretch(1);
    layout->addLayout(tabs);
    auto* body = new QWidget(this);
    PageWiring::BuildPlaceholder(body, "Tab.Playback", "Page.Coming");
    layout->addWidget(body, 1);
}

CPlayBackDlg::~CPlayBackDlg() = default;

QToolButton* CPlayBackDlg::TabButton(int page) const
{
    return page >= 0 && page < 6 ? m_tabs[page] : nullptr;
}

void CPlayBackDlg::OnEvent(LogicMsg* msg)
{
    if (msg)
        DebugPrint("playback: notification %d waits for the playback module's window", msg->command);
}

void CPlayBackDlg::OnResponse(LogicMsg*, LogicMsg* response)
{
    if (response)
        DebugPrint("playback: answer %d (result %d) waits for the playback module's window", response->command,
                   response->result);
}

void CPlayBackDlg::SetWindowMessage(int wnd, const QString& text)
{
    DebugPrint("playback: message for window %d: %s", wnd, text.toUtf8().constData());
}

void CPlayBackDlg::ShowAt(const QRect& geometry, bool fullScreen)
{
    setGeometry(geometry);
    if (fullScreen)
        showFullScreen();
    else
        showNormal();
    raise();
}

void CPlayBackDlg::SetMaxButtonChecked(bool checked)
{
    m_maxChecked = checked;
}

void CPlayBackDlg::slot_UpDateDevice(long) {}
void CPlayBackDlg::slot_InsertDev(long, int) {}
void CPlayBackDlg::slot_DelGroupDev(long, long, int) {}
void CPlayBackDlg::slot_EditGroup(long, int) {}
