#pragma once
// CAddAlarmSourceDlg: picks a new alarm source, a device of the data store
// and one of its video channels or alarm inputs. OK refuses an empty choice
// and a source the data store's alarm links already hold (the message shows
// in the dialog, which stays open). GUI thread.

#include "widgets/TitleDialog.h"

#include <cstdint>
#include <memory>

namespace Ui {
class CAddAlarmSourceDlg;
}

class CAddAlarmSourceDlg : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CAddAlarmSourceDlg(QWidget* parent = nullptr);
    ~CAddAlarmSourceDlg() override;

    // The choice, valid after the dialog was accepted.
    uint32_t DeviceId() const { return m_deviceId; }
    int Channel() const { return m_channel; }
    int ChannelType() const { return m_channelType; }

    Ui::CAddAlarmSourceDlg* Form() const { return m_ui.get(); }
    QFrame* FormFrame() const { return m_frame; }

public slots:
    void slot_DeviceChanged(int index);
    void slot_onOk();

private:
    void ShowMessage(const char* key);

    std::unique_ptr<Ui::CAddAlarmSourceDlg> m_ui;
    QFrame* m_frame = nullptr;
    uint32_t m_deviceId = 0;
    int m_channel = 0;
    int m_channelType = 0;
};
