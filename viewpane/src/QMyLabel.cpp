/*
 * Keeps the latest picture of one video surface and paints it on demand. Frames come in through
 * the frame-ready event, slot_FrameChange or slot_BufferChange; each path replaces m_image and
 * calls update(), and paintEvent draws it later. A frame replaced before that is not painted, and
 * the counters record this for frames that go through Show. The registry knows the surface by its
 * Key from constructor to destructor.
 */
#include "QMyLabel.h"

#include "FrameSeam.h"
#include "SurfaceRegistry.h"
#include "ViewPaneEnv.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>

#include <cstring>

namespace {
QImage& SharedBackground()
{
    static QImage background;
    return background;
}
bool g_backgroundTried = false;

// The colour of a window's message: a light red, which reads at 5:1 and
// more on the dark window grounds (the flush colour, the style's panels).
const QColor kMessageColour(255, 110, 110);

// The address can depend on the base class a pointer is cast to, so the cast goes through QWidget
// first. Adding, removing and taking frames must use the same key.
const void* Key(const QMyLabel* label)
{
    return static_cast<const void*>(static_cast<const QWidget*>(label));
}
} // namespace

QImage CopyRgbBuffer(ulong address, int width, int height)
{
    if (address == 0 || width <= 0 || height <= 0 || width > viewpane::kSurfaceMaxSide ||
        height > viewpane::kSurfaceMaxSide)
        return QImage();
    QImage copy(width, height, QImage::Format_RGB888);
    if (copy.isNull())
        return QImage();
    const uchar* source = reinterpret_cast<const uchar*>(address);
    const size_t row = static_cast<size_t>(width) * 3;
    // A width of 5 gives a row of 15 bytes and a stride of 16; a width of 4 gives 12 for both.
    const size_t stride = (row + 3) & ~static_cast<size_t>(3);  // rows start on 4-byte boundaries
    // The image gets pixels of its own, so the source buffer needs to stay readable only until
    // this function returns.
    for (int y = 0; y < height; ++y)
        std::memcpy(copy.scanLine(y), source + stride * static_cast<size_t>(y), row);
    return copy;
}

QMyLabel::QMyLabel(QWidget* parent)
    : QLabel(parent)
{
    viewpane::SurfaceRegistry::Add(Key(this), this);
}

QMyLabel::~QMyLabel()
{
    viewpane::SurfaceRegistry::Remove(Key(this));
}

const QImage& QMyLabel::Background()
{
    return SharedBackground();
}

void QMyLabel::LoadWndBackground(const QString& resourcesDir)
{
    if (g_backgroundTried)
        return;
    // Set before the file is looked for, so a missing picture is not tried again, not even with
    // another folder.
    g_backgroundTried = true;
    const QString path = resourcesDir + QStringLiteral("/wndBackGround.png");
    if (QFile::exists(path))
        SharedBackground().load(path);
}

void QMyLabel::SetMessage(const QString& message)
{
    if (message == m_message)
        return;
    m_message = message;
    update();
}

QImage QMyLabel::Accept(const QImage& frame)
{
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0 ||
        frame.width() > viewpane::kSurfaceMaxSide || frame.height() > viewpane::kSurfaceMaxSide)
        return QImage();
    switch (frame.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_ARGB32_Premultiplied:
        return frame;
    default:
        return frame.convertToFormat(QImage::Format_RGB32);
    }
}

// Counts the new frame and those it replaced. With replacedBefore = 2 and an unpainted image,
// received and coalesced both rise by 3. A frame that Accept refuses still counts as received and
// clears the picture.
void QMyLabel::Show(const QImage& frame, int replacedBefore)
{
    ++m_framesReceived;
    m_framesReceived += static_cast<quint64>(replacedBefore);
    m_framesCoalesced += static_cast<quint64>(replacedBefore);
    if (m_unpainted)
        ++m_framesCoalesced;
    m_image = Accept(frame);
    m_unpainted = !m_image.isNull();
    update();
}

void QMyLabel::slot_FrameChange(QImage frame)
{
    Show(frame, 0);
}

void QMyLabel::slot_BufferChange(ulong address, int width, int height)
{
    if (address == 0 || width <= 0 || height <= 0)
        m_image = QImage();
    else
        m_image = CopyRgbBuffer(address, width, height);
    // Raw buffers stay out of the frame counters: with the flag down, paintEvent does not count
    // this image as a painted frame.
    m_unpainted = false;
    update();
}

bool QMyLabel::event(QEvent* e)
{
    if (e->type() == viewpane::kFrameReadyEvent) {
        QImage frame;
        int replaced = 0;
        if (viewpane::SurfaceRegistry::TakeFrame(Key(this), frame, replaced))
            Show(frame, replaced);
        // The event is consumed even when there was no frame to take.
        return true;
    }
    if (e->type() == viewpane::kFileEndEvent) {
        qCDebug(lcViewPane) << "file end";
        emit sig_sendClose();
        return true;
    }
    return QLabel::event(e);
}

void QMyLabel::paintEvent(QPaintEvent*)
{
    ++m_paints;
    QPainter painter(this);
    const int w = width();
    const int h = height();
    // The message goes first, so a frame is drawn over it; the background appears only when there
    // is neither. QLabel's own painting is not called.
    if (!m_message.isEmpty()) {
        painter.setPen(kMessageColour);
        QFont f = painter.font();
        // A height of 240 gives 30 pixels; below 8 the division gives 0, which is no valid font
        // size.
        f.setPixelSize(qMax(1, h / 8));
        painter.setFont(f);
        painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter | Qt::TextWordWrap, m_message);
    }
    if (!m_image.isNull()) {
        // The frame is stretched to the widget's size without keeping its proportions. The offset
        // of 2 pushes the last two columns and rows outside the widget, where they are clipped.
        painter.drawImage(QRect(2, 2, w, h), m_image);
        // Repainting the same frame, after an uncover for instance, raises m_paints but not
        // m_framesPainted.
        if (m_unpainted) {
            ++m_framesPainted;
            m_unpainted = false;
        }
    } else if (m_message.isEmpty() && !SharedBackground().isNull()) {
        painter.drawImage(QRect(2, 2, w, h), SharedBackground());
    }
}
