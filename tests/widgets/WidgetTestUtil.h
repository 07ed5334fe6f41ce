#pragma once
// Helpers of the widget kit's tests: the state hub on the program tree's
// resources (or on a folder of the test's own), mouse events with explicit
// buttons, and small pictures of one colour.

#include "core/AppContext.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

namespace WidgetTest {

// Makes the state hub read the styles of a program tree: dist/bin of the
// build by default, or <root>/bin of a tree the test laid out. The hub in use
// is dropped first, so the next CAppContext::Instance() reads the new folder.
inline void UseProgramTree(const QString& binFolder = QStringLiteral(VANTOR_DIST_DIR "/bin"))
{
    CAppContext::Release();
    CAppContext::SetApplicationFolder(binFolder);
    CAppContext::Instance();
}

// A mouse event delivered straight to the widget, with the buttons held
// after it (press: the button itself; release: none).
inline bool Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    return QApplication::sendEvent(w, &e);
}
inline bool Press(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) { return Mouse(w, QEvent::MouseButtonPress, pos, b, b); }
inline bool Release(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) { return Mouse(w, QEvent::MouseButtonRelease, pos, b, Qt::NoButton); }
inline bool Move(QWidget* w, QPoint pos, Qt::MouseButtons held = Qt::NoButton) { return Mouse(w, QEvent::MouseMove, pos, Qt::NoButton, held); }
inline void Enter(QWidget* w) { QEvent e(QEvent::Enter); QApplication::sendEvent(w, &e); }
inline void Leave(QWidget* w) { QEvent e(QEvent::Leave); QApplication::sendEvent(w, &e); }

// Writes a picture of one colour and returns its path.
inline QString SolidPicture(const QString& folder, const QString& name, const QColor& color, QSize size = QSize(40, 20))
{
    QDir().mkpath(folder);
    QImage img(size, QImage::Format_ARGB32);
    img.fill(color);
    const QString path = folder + QLatin1Char('/') + name;
    img.save(path, "PNG");
    return path;
}

inline void WriteFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

} // namespace WidgetTest
