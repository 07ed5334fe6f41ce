#include "app/DialogStyle.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/KeyFile.h"
#include "core/PasswordCipher.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QWidget>

namespace {

const char kDialogButtonStyle[] =
    "QToolButton{border:0px;background-image:url(../Resources/buttons/sys_bdbtn_normal.png);}"
    "QToolButton:hover{background-image:url(../Resources/buttons/sys_bdbtn_hover.png);}"
    "QToolButton:pressed{background-image:url(../Resources/buttons/sys_bdbtn_press.png);}"
    "QToolButton:focus{background-image:url(../Resources/buttons/sys_bdbtn_hover.png);}";

} // namespace

QString ResourcesFolderPath()
{
    QString folder = CAppContext::Instance()->ResourcesFolder();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString ResolveResourcesPath(const QString& styleText)
{
    QString text = styleText;
    text.replace(QStringLiteral("../Resources"), ResourcesFolderPath(), Qt::CaseSensitive);
    return text;
}

QString DialogButtonStyle()
{
    return ResolveResourcesPath(QString::fromLatin1(kDialogButtonStyle));
}

QString DialogProgramFolder()
{
    return CDataManager::Instance()->ProgramFolder();
}

bool PasswordFits(const QString& password)
{
    return password.toUtf8().size() <= kMaxPasswordBytes;
}

bool SettingsFileUsable(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    if (!info.isFile() || !info.isReadable())
        return false;
    if (!CKeyFile(path).Loaded())
        return false;
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.allKeys();
    // Only a format error is the file's own. A write of this process that
    // its drive refused leaves its changes waiting in Qt's one copy of the
    // file, and every settings object of the file reports an access error
    // until they are written: the file itself still reads.
    return ini.status() != QSettings::FormatError;
}

void KeepPositionedContent(QWidget* content, int bottomMargin)
{
    if (content)
        content->setMinimumHeight(content->childrenRect().bottom() + 1 + bottomMargin);
}
