// Tool buttons that take their look from the picture files of the resources
// folder: the eight-state picture button, the icon button, and the loader of a
// picture group. GUI thread only.

#ifndef VIEWPANE_PICTUREBUTTONS_H
#define VIEWPANE_PICTUREBUTTONS_H

#include <QStringList>
#include <QToolButton>

// A tool button showing one picture per state:
//   0 normal, 1 hover, 2 click, 3 disabled, 4..7 the same while checked.
// Text colours (4 entries) follow the state modulo 4.
class CVideoPicButton : public QToolButton
{
    Q_OBJECT
    friend void LoadPictureSet(CVideoPicButton* button, const QString& group, bool styleSheetMode,
                               const QString& file);

public:
    explicit CVideoPicButton(QWidget* parent = nullptr);

    void SetPictures(const QStringList& pictures);
    void SetFontColors(const QStringList& colours);
    void ShowState(int state);
    void SetEnabled(bool enable);

    // What the button shows now, for tests: the last state shown (-1 none yet).
    int ShownState() const { return m_shownState; }
    QString Folder() const { return m_folder; }
    QStringList Pictures() const { return m_pictures; }
    bool StyleSheetMode() const { return m_styleSheetMode; }

public Q_SLOTS:
    void on_clicked(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool IsChecked() const { return m_checkable && isChecked(); }

    QStringList m_pictures;
    QStringList m_fontColors;
    QString m_folder;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_checkable = false;
    bool m_hasFontColors = false;
    bool m_styleSheetMode = false;
    int m_shownState = -1;
    bool m_toggleConnected = false;
};

// A tool button with a picture from "IconSetting.Conf" (group "ViewPane/").
class CPictureIcon : public QToolButton
{
    Q_OBJECT

public:
    explicit CPictureIcon(QWidget* parent = nullptr);

    // The picture named by "ViewPane/" + name in file of the icons folder, as
    // the button's background (style sheet) or as its icon at the picture's size.
    void SetIcon(const QString& name, bool asBackground, const QString& file);
    // The picture path last set, for tests.
    QString IconFile() const { return m_iconFile; }
    // The width the button asks of its layout at least (0: its own need).
    void SetPreferredWidth(int width);
    QSize sizeHint() const override;

private:
    int m_preferredWidth = 0;
    QString m_iconFolder;
    QString m_iconFile;
};

// Fills a picture button from the group of an INI file in its folder.
void LoadPictureSet(CVideoPicButton* button, const QString& group, bool styleSheetMode, const QString& file);

#endif
