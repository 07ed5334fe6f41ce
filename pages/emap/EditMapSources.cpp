/*
 * Lets the operator choose and name a picture and brings it into the maps folder. Browse fills the
 * path field, and OK checks the input step by step, settles a free file name through CopyName and
 * copies the file. Only when all of this succeeded does the dialog close as accepted, with m_path
 * changed from the chosen path to the bare name in the folder. The three result members are
 * overwritten on each OK, so they count only after acceptance.
 */
#include "pages/emap/EditMapSources.h"

#include "ui_EditMapSources.h"

#include "core/FileCause.h"
#include "core/Tr.h"
#include "platform/FileAccess.h"
#include "pages/emap/EMapPorts.h"
#include "pages/emap/MapFile.h"
#include "widgets/FieldLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

CEditMapSources::CEditMapSources(QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui::CEditMapSources)
{
    m_ui->setupUi(this);
    // Titled after the page's button that opens it.
    setWindowTitle(Tr("Emap.Add picture"));
    // The path can't be typed, so it comes only from the file chooser.
    m_ui->filepath->setEnabled(false);
    FieldLimit::OneLineName(m_ui->mapName);
    // The form's texts serve as translation keys, so they are translated just once, here.
    for (QLabel* label : {m_ui->label, m_ui->label_2, m_ui->label_3})
        label->setText(Tr(label->text()));
    for (QPushButton* button : {m_ui->browse, m_ui->ok, m_ui->cancel})
        button->setText(Tr(button->text()));
}

CEditMapSources::~CEditMapSources() = default;

void CEditMapSources::Tip(const char* key)
{
    EMap::Ports().ask(Tr(key), Tr("System.Prompt"), true, 0);
}

void CEditMapSources::on_browse_clicked()
{
    FileChoiceRequest request;
    request.kind = FileChoice::OpenFile;
    request.title = Tr("Emap.Browse");
    request.start = QDir::currentPath();
    request.filter = QStringLiteral("Images (*.png *.xpm *.jpg *.bmp)");
    // Cancelling the platform's file dialog returns an empty string, which clears an earlier
    // choice; OK then refuses the empty path.
    m_ui->filepath->setText(EMap::Ports().chooseFile(this, request));
}

void CEditMapSources::on_cancel_clicked() { reject(); }

QString CEditMapSources::CopyName(const QString& sourcePath, const QString& mapsFolder)
{
    // The result has to pass MapFile::SafeImageName, or the picture list would refuse the stored
    // name. Hence separators become underscores and double dots shrink.
    QString name = QFileInfo(sourcePath).fileName();
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c == QLatin1Char('\\') || c == QLatin1Char('/'))
            c = QLatin1Char('_');
    // Repeats because one pass can leave a new pair: "a...png" becomes "a..png" and then "a.png".
    while (name.contains(QStringLiteral("..")))
        name.replace(QStringLiteral(".."), QStringLiteral("."));
    // A name that starts with a dot gets a stem, so ".png" becomes "mappng"'s dotted form,
    // "map.png".
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("map"));
    const QDir folder(mapsFolder);
    // Canonical paths show that both names mean the same file even through links. The path is
    // empty for a missing file, so an empty one must not count as a match.
    const QString source = QFileInfo(sourcePath).canonicalFilePath();
    const QFileInfo first(folder.filePath(name));
    if (!first.exists() || (!source.isEmpty() && first.canonicalFilePath() == source))
        return name;
    const QFileInfo parts(name);
    const QString stem = parts.completeBaseName();
    const QString suffix = parts.suffix().isEmpty() ? QString() : QLatin1Char('.') + parts.suffix();
    // If "plan.png" is taken, "plan_2.png" is tried next, then "plan_3.png". For "site.v1.png" the
    // number goes before the last extension only, giving "site.v1_2.png".
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(folder.filePath(candidate)))
            return candidate;
    }
    return QString();
}

void CEditMapSources::on_ok_clicked()
{
    m_path = m_ui->filepath->text();
    m_name = m_ui->mapName->text();
    m_desc = m_ui->description->toPlainText();
    if (m_path.isEmpty()) {
        Tip("Tip.The path of picture is empty!");
        return;
    }
    if (m_name.isEmpty()) {
        Tip("Tip.The name of picture is empty!");
        return;
    }
    QImage picture;
    // The same reader fills the picture list, so a file that can't be shown there is refused
    // before anything is copied.
    if (!MapFile::ReadPicture(m_path, &picture)) {
        Tip("Tip.The picture cannot be used!");
        return;
    }
    const QString folder = MapFile::MapsFolder();
    // A refused add takes the folders it made away again.
    MadeFolders made;
    // The folder has to exist before the copy. An empty name stands for a folder that couldn't be
    // made as well as for no free name.
    const QString name = made.Make(folder) ? CopyName(m_path, folder) : QString();
    const QString target = folder + QLatin1Char('/') + name;
    // A picture already at its target is not copied onto itself.
    const bool inPlace = !name.isEmpty()
                         && QFileInfo(target).canonicalFilePath() == QFileInfo(m_path).canonicalFilePath();
    int error = 0;
    if (name.isEmpty()
        || (!inPlace && (error = CopyFileWhole(m_path.toUtf8().constData(), target.toUtf8().constData())) != 0)) {
        made.Undo();
        // A nonzero error comes from the copy and is explained by its cause. Zero means that the
        // folder or the name failed, for which there is only the general words.
        if (error != 0)
            EMap::Ports().ask(SaveFailureWords(target, CauseOfError(error)) + QLatin1Char(' ')
                                  + Tr("Tip.The map picture was not added"),
                              Tr("System.Prompt"), true, 0);
        else
            Tip("Tip.The picture could not be copied!");
        return;
    }
    m_path = name;
    accept();
}
