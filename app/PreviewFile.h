#pragma once
// "preview.xml" of the user's folder: the live view saved at the last exit
// (the layout's window count, the windows opened from the live view) and
// the tour plan that was running.
//
//   <preview>
//     <monitor ScreenNumber="n" bProj="0|1" ProjName="task">
//       <Wnd WndNo RealPlayType DevID ChannelNo PlayStatus ShowType NerverFocus/>
//
// Writing replaces the file atomically. Reading takes numbers with range
// checks; a missing or broken file gives nothing to restore. A file found
// broken at its last read is looked at again before a write replaces it: one
// that reads whole now was put back by the operator and stays, and the write
// goes beside it ("preview.xml.client").

#include <QList>
#include <QString>

struct PreviewWindow {
    int window = 0;
    int stream = 0;
    unsigned device = 0;
    int channel = 0;
    int playStatus = 0;
    unsigned neverFocus = 0;
    // Read only: the element had all of WndNo, RealPlayType, DevID,
    // ChannelNo and PlayStatus as numbers.
    bool complete = true;
};

struct PreviewState {
    int screens = 0;
    bool tour = false;
    QString tourName;               // at most 255 bytes when read
    QList<PreviewWindow> windows;   // children of "monitor" in document order
};

namespace PreviewFile {

bool Write(const QString& path, const PreviewState& state);
// False (state unchanged) when the file cannot be loaded or has no
// "preview" root, "monitor" child or "ScreenNumber".
bool Read(const QString& path, PreviewState* state);

} // namespace PreviewFile
