#pragma once
// Loadmeter: a small widget that shows the computer's CPU load. It samples
// the "cpu" line of /proc/stat once a second (the path can be changed for
// tests) and paints the share of busy time since the last sample as a bar
// and a percentage. StopGetInfo ends the sampling for good. GUI thread only.

#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>

#if defined(LOADMETER_BUILDING)
#define LOADMETER_EXPORT __attribute__((visibility("default")))
#else
#define LOADMETER_EXPORT
#endif

class LOADMETER_EXPORT Loadmeter : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSampleMs = 1000;

    explicit Loadmeter(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Loadmeter() override;

    // Stops the sampling; the last value stays shown.
    void StopGetInfo();
    bool Sampling() const { return m_timer.isActive(); }

    // The statistics file (default "/proc/stat"); the next sample reads it.
    void SetStatPath(const QString& path);
    // The load of the last interval in percent, -1 before two samples.
    int Load() const { return m_load; }

public slots:
    // Takes one sample now (the timer's work).
    void Sample();

signals:
    void loadChanged(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool ReadTimes(uint64_t* busy, uint64_t* total) const;

    QTimer m_timer;
    QString m_statPath;
    uint64_t m_lastBusy = 0;
    uint64_t m_lastTotal = 0;
    bool m_haveLast = false;
    int m_load = -1;
};
