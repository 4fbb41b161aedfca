/*
 * Builds the three popup menus from tables of entries. When an action is triggered, it writes its
 * MenuChoice value into AppState::current().menuChoice, and whoever showed the menu reads that
 * value afterwards. A caption is either a text number looked up through GetResText or a literal
 * text. An entry with a null name becomes a separator. The menus' values overlap, for example
 * GridChange and ActionChange are both 1, so a choice only has meaning together with the menu that
 * was shown.
 */
#include "shell/gui/PopupMenus.h"

#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/MenuChoices.h"

#include <QMenu>

namespace kavrel::shell {

namespace {

    // One menu line. visible and enabled default to true, so a table row lists them only to switch
    // an entry off.
    struct Entry
    {
        const char* name;
        const char* caption; // a text number, or a fixed caption
        int choice; // a MenuChoice
        bool visible = true;
        bool enabled = true;
    };

    // "1207" parses as a number and is looked up with GetResText(1207). "Grid" fails to parse and
    // is used as it stands. "0" parses but is zero, so it is also returned literally.
    QString captionText(const char* caption)
    {
        const QString text = QString::fromLatin1(caption);
        bool numeric = false;
        const int number = text.toInt(&numeric);
        return numeric && number != 0 ? GetResText(number) : text;
    }

    // The menu is created without a parent; the caller takes ownership of it.
    QMenu* buildMenu(const char* name, const char* title, std::initializer_list<Entry> entries)
    {
        auto* menu = new QMenu();
        menu->setObjectName(QString::fromLatin1(name));
        menu->setTitle(captionText(title));
        for (const Entry& e : entries) {
            if (!e.name) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(captionText(e.caption));
            action->setObjectName(QString::fromLatin1(e.name));
            action->setVisible(e.visible);
            action->setEnabled(e.enabled);
            const int choice = e.choice;
            // The action is the connection's context object, so the connection goes away with the
            // action. The choice value is captured by copy for each entry.
            QObject::connect(action, &QAction::triggered, action, [choice] {
                // Unchanged entries, such as "mnurescancel", leave whatever value the caller
                // preset before showing the menu.
                if (choice != MenuChoice::Unchanged) {
                    AppState::current().menuChoice = choice;
                }
            });
        }
        return menu;
    }

} // namespace

QList<QMenu*> BuildPopupMenus()
{
    QList<QMenu*> menus;
    // The fourth field set to false hides "mnucopy" and "mnupromo". They still exist and can be
    // found by object name.
    menus << buildMenu("mnuAction", "1206",
        {
            { "mnuChange", "1207", MenuChoice::ActionChange },
            { "mnunew", "1208", MenuChoice::ActionNew },
            { "mnunew1", "1213", MenuChoice::ActionNewIngredients },
            { "mnunew2", "1214", MenuChoice::ActionNewArticle },
            { "mnudelete", "1209", MenuChoice::ActionDelete },
            { "mnucopy", "1219", MenuChoice::ActionCopy, false },
            { nullptr, nullptr, 0 },
            { "mnustat", "2650", MenuChoice::ActionArticleList },
            { "mnupromo", "1216", MenuChoice::ActionPromotion, false },
            { nullptr, nullptr, 0 },
            { "mnucancel", "1210", MenuChoice::Cancel },
        });
    menus << buildMenu("mnugrid", "Grid",
        {
            { "mnugridchange", "1111", MenuChoice::GridChange },
            { "mnugridnew", "1112", MenuChoice::GridNew },
            { "mnugriddelete", "1209", MenuChoice::GridDelete },
            { "mnugridprint", "1240", MenuChoice::GridPrint },
            { "mnukopieren", "1219", MenuChoice::GridCopy },
            { "mnugridexport", "1226", MenuChoice::GridMoveArticles },
            { "mnugridset", "2334", MenuChoice::GridScaleConfig },
            { nullptr, nullptr, 0 },
            { "mnugridcancel", "1113", MenuChoice::Cancel },
        });
    // "mnures3" and "mnures4" are visible but disabled. All captions in this menu are literal
    // English texts.
    menus << buildMenu("mnuresgrid", "Res",
        {
            { "mnures1", "Copy from L1", MenuChoice::CopyFromL1 },
            { "mnures2", "Copy from L2", MenuChoice::CopyFromL2 },
            { "mnures3", "Copy from L3", MenuChoice::CopyFromL3, true, false },
            { "mnures4", "Copy from L4", MenuChoice::CopyFromL4, true, false },
            { "mnurescancel", "Cancel", MenuChoice::Unchanged },
        });
    return menus;
}

} // namespace kavrel::shell
