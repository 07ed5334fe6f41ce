#pragma once
// VersionDlg: the version box. A small modal box, always on top, that lays
// out the version text it is given and waits for OK. GUI thread only.

#include "widgets/TitleDialog.h"

#include <memory>

namespace Ui {
class VersionDlg;
}
class QLabel;
class QToolButton;

class VersionDlg : public CTitleDialog
{
    Q_OBJECT
public:
    explicit VersionDlg(QWidget* parent = nullptr);
    ~VersionDlg() override;

    // Shows the text and runs the box modally: 1 after OK.
    int ShowVersion(const QString& text);
    // Fills the box without running it (ShowVersion's first two steps).
    void SetVersionText(const QString& text);

    QLabel* TextLabel() const;
    QToolButton* OkButton() const;

public slots:
    void onOkClicked();

private:
    std::unique_ptr<Ui::VersionDlg> m_ui;
};
