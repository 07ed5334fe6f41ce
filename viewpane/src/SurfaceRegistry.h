// The live surfaces of the process, for the callers on other threads
// (CViewPane::PostFrame, CViewPane::PostFileEnd). A surface registers when it is
// built and leaves in its destructor, before its QObject part goes; a pointer
// that is not registered is never dereferenced. One std::mutex guards the table
// and the frame waiting for each surface.

#ifndef VIEWPANE_SURFACEREGISTRY_H
#define VIEWPANE_SURFACEREGISTRY_H

#include <QImage>

class QObject;

namespace viewpane {

class SurfaceRegistry
{
public:
    // GUI thread: a surface is built / destroyed.
    static void Add(const void* key, QObject* surface);
    static void Remove(const void* key);

    // Any thread. False when the key names no live surface.
    static bool PostFrame(const void* key, const QImage& frame);
    static bool PostFileEnd(const void* key);

    // GUI thread: takes the frame waiting for the surface (null when none) and
    // reports how many posted frames were replaced before they were taken.
    static bool TakeFrame(const void* key, QImage& frame, int& replaced);

    static int Count();
};

} // namespace viewpane

#endif
