#pragma once
// The one place where the client asks the operator for a file or a folder
// (open, save, folder), beside the menu seam and the prompt box. Pages reach
// it through their ports (FileChooserPort, pages/shell/PagePorts.h).
//
// Answered without showing anything:
//   - SetScript(handler): tests answer each request;
//   - VANTOR_FILE_ANSWER=<path> in the environment: the running program
//     answers every request with that path (set but empty: cancelled);
//   - VANTOR_TIPS_LOG=<file>: a line "file<TAB>kind<TAB>title" is appended
//     for every request, shown or answered.
// GUI thread.

#include "pages/shell/PagePorts.h"

namespace FileSeam {

using Script = std::function<QString(const FileChoiceRequest& request)>;
// An empty handler shows the choosers again.
void SetScript(Script script);

// Shows the chooser for the request (or lets the script or the environment
// answer). The path chosen, empty when cancelled.
QString Choose(QWidget* parent, const FileChoiceRequest& request);

// A port bound to Choose.
FileChooserPort Port();

} // namespace FileSeam
