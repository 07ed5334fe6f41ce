#pragma once
// CSystemManagePage: the system settings page (the settings of Config.ini).
// Its forms come with the settings work. GUI thread.

#include <QWidget>

class CSystemManagePage : public QWidget
{
    Q_OBJECT
public:
    explicit CSystemManagePage(QWidget* parent = nullptr);
    ~CSystemManagePage() override;
};
