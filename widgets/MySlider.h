#pragma once
// CMySlider: a horizontal slider between a minus and a plus button, each of
// which moves the value by one. valueChanged(int) is fed only by the user
// (drags, page steps, the two buttons), never by setValue. GUI thread only.

#include <QWidget>

#include <memory>

namespace Ui {
class CMySlider;
}
class QSlider;
class QToolButton;

class CMySlider : public QWidget
{
    Q_OBJECT
public:
    explicit CMySlider(QWidget* parent = nullptr);
    ~CMySlider() override;

    void setRange(int minimum, int maximum);
    int value() const;
    void SetButtonsVisible(bool visible);

    QSlider* Slider() const;
    QToolButton* PlusButton() const;
    QToolButton* SubButton() const;

signals:
    void valueChanged(int value);

public slots:
    void setValue(int value);
    void slot_actionTriggered(int action);

private slots:
    void on_m_btnPlus_clicked();
    void on_m_btnSub_clicked();

private:
    void StepBy(int delta);

    std::unique_ptr<Ui::CMySlider> m_ui;
};
