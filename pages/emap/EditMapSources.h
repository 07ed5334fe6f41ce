#pragma once
// CEditMapSources: the modal dialog through which the map editor adds a map
// picture. The operator picks an image file (through the file chooser of
// the map's ports), names the picture and may describe it. OK checks that a
// file and a name were given and that the file is a picture of at most 64
// megapixels, then copies it into the user's maps folder, under a name of
// its own when another file already has the name (a picture chosen from the
// maps folder itself is used where it is). Each refusal is a prompt and
// leaves the dialog open. After an accepted run the page reads m_path (the
// bare file name of the copy), m_name and m_desc. GUI thread only.

#include <QDialog>

#include <memory>

namespace Ui {
class CEditMapSources;
}

class CEditMapSources : public QDialog
{
    Q_OBJECT
public:
    explicit CEditMapSources(QWidget* parent = nullptr);
    ~CEditMapSources() override;

    // The name a picture gets in the maps folder: its own file name, made
    // safe, with "_2", "_3" ... before the extension while another file of
    // the folder has it. Empty when no name is free.
    static QString CopyName(const QString& sourcePath, const QString& mapsFolder);

    Ui::CEditMapSources* Form() const { return m_ui.get(); }

    QString m_path;
    QString m_name;
    QString m_desc;

private slots:
    void on_ok_clicked();
    void on_cancel_clicked();
    void on_browse_clicked();

private:
    void Tip(const char* key);

    std::unique_ptr<Ui::CEditMapSources> m_ui;
};
