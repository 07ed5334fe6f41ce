/*
 * Turns the running CPU counters of a statistics file into a load percentage and paints it. The
 * timer calls Sample, which reads the counters through ReadTimes and compares them with the pair
 * kept from the sample before. When the rounded percentage changes, it emits loadChanged and asks
 * for a repaint; paintEvent draws from the stored percentage and reads no file.
 */
#include "standins/Loadmeter/Loadmeter.h"

#include <QFile>
#include <QPainter>

Loadmeter::Loadmeter(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_statPath(QStringLiteral("/proc/stat"))
{
    setObjectName(QStringLiteral("Loadmeter"));
    setMinimumSize(80, 16);
    connect(&m_timer, &QTimer::timeout, this, &Loadmeter::Sample);
    Sample();
    m_timer.start(kSampleMs);
}

Loadmeter::~Loadmeter()
{
    m_timer.stop();
}

void Loadmeter::StopGetInfo()
{
    m_timer.stop();
}

void Loadmeter::SetStatPath(const QString& path)
{
    m_statPath = path;
    // The old counters cannot be compared with another file's, so the next sample just sets a new
    // base.
    m_haveLast = false;
}

bool Loadmeter::ReadTimes(uint64_t* busy, uint64_t* total) const
{
    QFile f(m_statPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = f.readLine(4096).simplified();
    const QList<QByteArray> fields = line.split(' ');
    // "cpu user nice system idle iowait irq softirq steal ..."
    if (fields.size() < 5 || fields[0] != "cpu")
        return false;
    uint64_t sum = 0;
    uint64_t idle = 0;
    // Stops at field 8: Linux already counts the guest times that follow within user and nice, so
    // adding them would count them twice.
    for (int i = 1; i < fields.size() && i <= 8; ++i) {
        bool ok = false;
        const uint64_t v = fields[i].toULongLong(&ok);
        if (!ok)
            return false;
        sum += v;
        if (i == 4 || i == 5) // idle and iowait
            idle += v;
    }
    *busy = sum - idle;
    *total = sum;
    return true;
}

void Loadmeter::Sample()
{
    uint64_t busy = 0;
    uint64_t total = 0;
    if (!ReadTimes(&busy, &total))
        return;
    if (m_haveLast && total > m_lastTotal && busy >= m_lastBusy) {
        const uint64_t dt = total - m_lastTotal;
        // Adding dt / 2 rounds to the nearest percent: 45 busy of 200 ticks gives (4500 + 100) /
        // 200 = 23.
        const int load = static_cast<int>(((busy - m_lastBusy) * 100 + dt / 2) / dt);
        const int bounded = qBound(0, load, 100);
        if (bounded != m_load) {
            m_load = bounded;
            emit loadChanged(m_load);
            update();
        }
    }
    // Kept even when the comparison was skipped, so counters that went back serve as the new base.
    m_lastBusy = busy;
    m_lastTotal = total;
    m_haveLast = true;
}

void Loadmeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(2, 4, -2, -4);
    const int labelWidth = qMin(70, r.width() / 2);
    const QRect text(r.left(), r.top(), labelWidth, r.height());
    const QRect bar(r.left() + labelWidth + 4, r.top() + 2, r.width() - labelWidth - 4, r.height() - 4);
    p.setPen(QColor(186, 190, 198));
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               m_load < 0 ? QStringLiteral("CPU --") : QStringLiteral("CPU %1%").arg(m_load));
    p.setPen(QColor(70, 78, 90));
    p.setBrush(QColor(28, 32, 38));
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    if (m_load > 0) {
        const int w = (bar.width() - 2) * m_load / 100;
        const QColor fill = m_load < 60 ? QColor(60, 170, 100) : (m_load < 85 ? QColor(230, 170, 40) : QColor(220, 70, 60));
        p.fillRect(QRect(bar.left() + 1, bar.top() + 1, w, bar.height() - 2), fill);
    }
}
