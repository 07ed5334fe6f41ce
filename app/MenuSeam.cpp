/*
 * Picks a menu entry by asking the stored script first, then the environment, and opening the real
 * menu when neither answers.
 */
#include "app/MenuSeam.h"

#include <QAction>
#include <QMenu>

namespace {
MenuSeam::Script g_script;
}

namespace MenuSeam {

void SetScript(Script script)
{
    g_script = std::move(script);
}

QAction* ActionWithData(QMenu* menu, const QVariant& data)
{
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions())
        if (a->data() == data)
            return a;
    return nullptr;
}

QAction* Run(QMenu* menu, const QPoint& at)
{
    if (!menu)
        return nullptr;
    QAction* chosen = nullptr;
    // Kept apart from the choice itself: a null from the script, or a number no entry has, still
    // counts as an answer and must not open the menu.
    bool scripted = false;
    if (g_script) {
        chosen = g_script(menu);
        scripted = true;
    } else {
        bool ok = false;
        const int answer = qEnvironmentVariable("VANTOR_MENU_ANSWER").trimmed().toInt(&ok);
        if (ok) {
            chosen = ActionWithData(menu, answer);
            scripted = true;
        }
    }
    if (!scripted)
        return menu->exec(at);
    if (chosen)
        chosen->trigger(); // the menu passes it on as its own triggered()
    return chosen;
}

} // namespace MenuSeam
