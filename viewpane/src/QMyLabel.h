// The video surface of a grid window: paints the frame handed to it through
// the frame seam (FrameSeam.h), a message text, or the shared background
// picture. GUI thread only, except through CViewPane::PostFrame/PostFileEnd.

#ifndef VIEWPANE_QMYLABEL_H
#define VIEWPANE_QMYLABEL_H

#include <QImage>
#include <QLabel>
#include <QString>

class QMyLabel : public QLabel
{
    Q_OBJECT

public:
    explicit QMyLabel(QWidget* parent = nullptr);
    ~QMyLabel() override;

    // Repaints only when the text changes.
    void SetMessage(const QString& message);
    QString Message() const { return m_message; }
    // The frame shown now (null when none).
    QImage Frame() const { return m_image; }

    // Counters of the seam, for tests and the benchmark.
    quint64 FramesReceived() const { return m_framesReceived; }
    quint64 FramesPainted() const { return m_framesPainted; }
    quint64 FramesCoalesced() const { return m_framesCoalesced; }
    quint64 Paints() const { return m_paints; }

    // The background picture shared by every surface of the process.
    static const QImage& Background();
    static void LoadWndBackground(const QString& resourcesDir);

    // A frame as the surface keeps it: null for a null, empty or too large
    // image; converted when its format is not painted as it is.
    static QImage Accept(const QImage& frame);

Q_SIGNALS:
    void sig_sendClose();

public Q_SLOTS:
    void slot_BufferChange(ulong address, int width, int height);
    void slot_FrameChange(QImage frame);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Show(const QImage& frame, int replacedBefore);

    QImage m_image;
    QString m_message;
    bool m_unpainted = false;
    quint64 m_framesReceived = 0;
    quint64 m_framesPainted = 0;
    quint64 m_framesCoalesced = 0;
    quint64 m_paints = 0;
};

// A copy of a raw 24-bit buffer (rows of width * 3 bytes, each padded to a
// multiple of 4 bytes); null for a null address or a size outside
// 1 .. kSurfaceMaxSide.
QImage CopyRgbBuffer(ulong address, int width, int height);

#endif
