#pragma once
// CPersonnelManagePage: the user page (users, their rights and devices).
// Its forms come with the user management work. GUI thread.

#include <QWidget>

class CPersonnelManagePage : public QWidget
{
    Q_OBJECT
public:
    explicit CPersonnelManagePage(QWidget* parent = nullptr);
    ~CPersonnelManagePage() override;
};
