/*
 * Every request is logged first and then answered by the first source that applies: the script,
 * the environment variable, or a Qt file dialog.
 */
#include "app/FileSeam.h"

#include <QFile>
#include <QFileDialog>

namespace {

FileSeam::Script g_script;

const char* KindName(FileChoice kind)
{
    switch (kind) {
    case FileChoice::OpenFile: return "open";
    case FileChoice::SaveFile: return "save";
    case FileChoice::Folder: return "folder";
    }
    return "open";
}

void LogRequest(const FileChoiceRequest& request)
{
    const QByteArray path = qgetenv("VANTOR_TIPS_LOG");
    if (path.isEmpty())
        return;
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QString title = request.title;
    // A line break in the title would spread one request over two lines of the log.
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    f.write("file\t" + QByteArray(KindName(request.kind)) + '\t' + title.toUtf8() + '\n');
}

} // namespace

namespace FileSeam {

void SetScript(Script script)
{
    g_script = std::move(script);
}

QString Choose(QWidget* parent, const FileChoiceRequest& request)
{
    LogRequest(request);
    if (g_script)
        return g_script(request);
    // Tests for set rather than non-empty, so that an empty value answers as a cancel instead of
    // opening a dialog.
    if (qEnvironmentVariableIsSet("VANTOR_FILE_ANSWER"))
        return qEnvironmentVariable("VANTOR_FILE_ANSWER");
    switch (request.kind) {
    case FileChoice::OpenFile:
        return QFileDialog::getOpenFileName(parent, request.title, request.start, request.filter);
    case FileChoice::SaveFile:
        return QFileDialog::getSaveFileName(parent, request.title, request.start, request.filter);
    case FileChoice::Folder:
        return QFileDialog::getExistingDirectory(parent, request.title, request.start);
    }
    return QString();
}

FileChooserPort Port()
{
    // The lambda captures nothing: Choose looks up the script and the environment at each call, so
    // a port made before SetScript still follows it.
    return [](QWidget* parent, const FileChoiceRequest& request) { return Choose(parent, request); };
}

} // namespace FileSeam
