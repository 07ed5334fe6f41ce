#pragma once
// Small fixtures of the media tests: planar YUV frames made in memory, a
// window target that keeps what it is given, and an empty catalogue.

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/SdkManager.h"
#include "platform/SurfaceWindow.h"
#include "tests/media/MediaClips.h"

// A planar YUV 4:2:0 frame in a buffer of exactly width * height * 3 / 2
// bytes (so that a read past it trips the address sanitizer).
struct YuvFrame {
    int width = 0, height = 0;
    std::vector<uint8_t> data;

    YuvFrame(int w, int h) : width(w), height(h), data(size_t(w) * size_t(h) * 3 / 2, 128) {}
    uint8_t* Y() { return data.data(); }
    uint8_t* U() { return data.data() + size_t(width) * size_t(height); }
    uint8_t* V() { return U() + size_t(width / 2) * size_t(height / 2); }
    const char* Bytes() const { return reinterpret_cast<const char*>(data.data()); }
    int Size() const { return int(data.size()); }

    // Each pixel gets the colour of colourAt(x, y).
    template <class F>
    void Paint(F colourAt)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t yy, uu, vv;
                RgbToYuv(colourAt(x, y), &yy, &uu, &vv);
                Y()[size_t(y) * size_t(width) + size_t(x)] = yy;
                if ((x & 1) == 0 && (y & 1) == 0 && x / 2 < width / 2 && y / 2 < height / 2) {
                    U()[size_t(y / 2) * size_t(width / 2) + size_t(x / 2)] = uu;
                    V()[size_t(y / 2) * size_t(width / 2) + size_t(x / 2)] = vv;
                }
            }
    }
    static YuvFrame Solid(int w, int h, const QColor& c)
    {
        YuvFrame f(w, h);
        f.Paint([&](int, int) { return c; });
        return f;
    }
    // Red top left, green top right, blue bottom left, white bottom right.
    static YuvFrame Quadrants(int w, int h)
    {
        YuvFrame f(w, h);
        f.Paint([&](int x, int y) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            if (!right && !bottom)
                return QColor(255, 0, 0);
            if (right && !bottom)
                return QColor(0, 255, 0);
            if (!right && bottom)
                return QColor(0, 0, 255);
            return QColor(255, 255, 255);
        });
        return f;
    }
};

// A window target that keeps every picture it is given.
class FakeWindow : public ISurfaceWindow
{
public:
    explicit FakeWindow(const QRect& client = QRect(0, 0, 320, 240))
    {
        m_state.client = client;
        m_state.visible = true;
    }
    SurfaceWindowState State() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state;
    }
    void Present(const QImage& frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(frame);
    }
    void SetState(const SurfaceWindowState& s)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = s;
    }
    std::vector<QImage> Frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    QImage Last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.empty() ? QImage() : m_frames.back();
    }
    int Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_frames.size());
    }

private:
    mutable std::mutex m_mutex;
    SurfaceWindowState m_state;
    std::vector<QImage> m_frames;
};

// Whether two colours are within tol in every channel.
inline bool Near(QRgb a, const QColor& b, int tol)
{
    return qAbs(qRed(a) - b.red()) <= tol && qAbs(qGreen(a) - b.green()) <= tol
        && qAbs(qBlue(a) - b.blue()) <= tol;
}

inline QByteArray Describe(QRgb c)
{
    return QByteArray::number(qRed(c)) + "," + QByteArray::number(qGreen(c)) + "," + QByteArray::number(qBlue(c));
}

// A catalogue that lists nothing (ports without a player).
inline std::shared_ptr<CSdkManager> EmptyCatalogue()
{
    const QString folder = QDir::temp().filePath(QStringLiteral("vantor-media-no-sdk"));
    return std::make_shared<CSdkManager>([folder] { return folder; });
}
