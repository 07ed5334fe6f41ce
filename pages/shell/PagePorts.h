#pragma once
// Port types shared by the pages. The main window fills them from the
// client's one prompt box, menu seam and file chooser (app/); tests install
// their own. Pages never include app/.

#include <QString>

#include <functional>

class QAction;
class QMenu;
class QPoint;
class QWidget;

// What a file chooser is asked for.
enum class FileChoice {
    OpenFile, // an existing file
    SaveFile, // a file name to write (it may exist)
    Folder    // an existing folder
};

struct FileChoiceRequest {
    FileChoice kind = FileChoice::OpenFile;
    QString title;  // translated
    QString start;  // folder or file the chooser starts at
    QString filter; // "Pictures (*.png *.jpg)"; empty: every file
};

// Returns the chosen path, empty when the operator cancelled.
using FileChooserPort = std::function<QString(QWidget* parent, const FileChoiceRequest& request)>;
// The prompt box: 1 after OK, 0 after Cancel.
using AskPort = std::function<int(const QString& text, const QString& title, bool okOnly, int iconKind)>;
// Runs a menu at a position; returns the chosen action, already triggered.
using MenuPort = std::function<QAction*(QMenu* menu, const QPoint& at)>;
