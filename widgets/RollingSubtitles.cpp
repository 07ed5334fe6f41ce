#include "widgets/RollingSubtitles.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTimerEvent>

CRollingSubtitles::CRollingSubtitles(QWidget* parent)
    : QWidget(parent)
{
    m_pLabel = new QLabel(this);
    // Notices carry names as typed: never read as markup.
    m_pLabel->setTextFormat(Qt::PlainText);
    m_pLabel->setText(QString(112, QLatin1Char(' ')));
    m_pLabel->adjustSize();
    m_pLabel->setAlignment(Qt::AlignHCenter);
    m_pLabel->setAlignment(Qt::AlignLeft);
    m_pAnimation = new QPropertyAnimation(m_pLabel, "geometry");
    m_nTimerId = 0;
    UpdateLayout();
}

CRollingSubtitles::~CRollingSubtitles()
{
    Stop();
    delete m_pAnimation;
}

void CRollingSubtitles::UpdateLayout()
{
    // The label's size first: changing a running animation moves the label.
    const QSize label = m_pLabel->size();
    m_nTravel = width() + label.width();
    const QRect start(width(), (height() - label.height()) / 2, label.width(), label.height());
    m_pAnimation->setDuration(10 * m_nTravel);
    m_pAnimation->setStartValue(start);
    m_pAnimation->setEndValue(start.translated(-m_nTravel, 0));
}

void CRollingSubtitles::StartPass()
{
    m_pAnimation->stop();
    m_pAnimation->start();
}

void CRollingSubtitles::Start()
{
    StartPass();
    if (m_nTimerId > 0)
        killTimer(m_nTimerId);
    m_nTimerId = startTimer(PassInterval());
}

void CRollingSubtitles::Stop()
{
    m_pAnimation->stop();
    if (m_nTimerId > 0)
        killTimer(m_nTimerId);
    m_nTimerId = 0;
}

void CRollingSubtitles::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_nTimerId || m_nTimerId <= 0) {
        QWidget::timerEvent(event);
        return;
    }
    emit sig_nextItem();
    // The owner may have put a wider (or narrower) text in: lay the pass out
    // for it, and time the next pass for its travel.
    const int oldTravel = m_nTravel;
    UpdateLayout();
    if (m_nTravel != oldTravel) {
        killTimer(m_nTimerId);
        m_nTimerId = startTimer(PassInterval());
    }
    StartPass();
}

void CRollingSubtitles::mousePressEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::LeftButton)
        emit sig_mousePress();
    QWidget::mousePressEvent(event);
}

void CRollingSubtitles::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateLayout();
    if (m_nTimerId > 0) {
        Stop();
        Start();
    }
}
