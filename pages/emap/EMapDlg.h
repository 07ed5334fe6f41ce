#pragma once
// CEMapDlg: the electronic map viewer. Maps, their items and the alarm
// display come with the map work; the viewer already takes the device and
// group deletions the main window passes on. GUI thread.

#include <QWidget>

class CEMapDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CEMapDlg(QWidget* parent = nullptr);
    ~CEMapDlg() override;

public slots:
    void slot_DelDevice(long device, long group);
    void slot_DelGroupOrg(long group);
};
