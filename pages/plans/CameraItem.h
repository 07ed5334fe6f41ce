#pragma once
// CCameraItem: one row of the backup-plan page's camera list: a camera
// picture, the label device_channel and a close button, decorating one
// QListWidgetItem. The close button reports the item and then takes the row
// out of the list; the row itself is freed once control is back in the event
// loop. A label longer than the room left beside the picture and the close
// button ends in "…" (again whenever the label or the row's width changes);
// the row's tool tip keeps it whole. GUI thread.

#include <QWidget>

#include <memory>

namespace Ui {
class CCameraItem;
}
class QListWidget;
class QListWidgetItem;
class QPushButton;

class CCameraItem : public QWidget
{
    Q_OBJECT
public:
    CCameraItem(QListWidgetItem* item, QListWidget* list);
    ~CCameraItem() override;

    void SetName(const QString& text);
    // The whole label, as set (the shown text may be cut short).
    QString Name() const;
    QListWidgetItem* Item() const { return m_item; }
    QPushButton* CloseButton() const;

signals:
    void removeItem(QListWidgetItem* item);
    void removeItem(CCameraItem* row);

public slots:
    void on_closeBtn_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the label in the room the name field has now.
    void ShowName();

    std::unique_ptr<Ui::CCameraItem> m_ui;
    QString m_name;
    QListWidget* m_list;
    QListWidgetItem* m_item;
};
