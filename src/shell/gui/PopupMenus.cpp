#include "shell/gui/PopupMenus.h"

#include "shell/AppState.h"
#include "shell/Texts.h"

#include <QMenu>

namespace kavrel::shell {

namespace {

struct Entry
{
    const char* name;
    const char* caption; // a text number, or a fixed caption
    int choice;          // -1: leaves MenuChoice unchanged
    bool visible = true;
    bool enabled = true;
};

QString captionText(const char* caption)
{
    const QString text = QString::fromLatin1(caption);
    bool numeric = false;
    const int number = text.toInt(&numeric);
    return numeric && number != 0 ? GetResText(number) : text;
}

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
        QObject::connect(action, &QAction::triggered, action, [choice] {
            if (choice >= 0) {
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
    menus << buildMenu("mnuAction", "1206",
              {
                  {"mnuChange", "1207", 1},
                  {"mnunew", "1208", 2},
                  {"mnunew1", "1213", 10},
                  {"mnunew2", "1214", 11},
                  {"mnudelete", "1209", 3},
                  {"mnucopy", "1219", 6, false},
                  {nullptr, nullptr, 0},
                  {"mnustat", "2650", 4},
                  {"mnupromo", "1216", 5, false},
                  {nullptr, nullptr, 0},
                  {"mnucancel", "1210", 0},
              });
    menus << buildMenu("mnugrid", "Grid",
              {
                  {"mnugridchange", "1111", 1},
                  {"mnugridnew", "1112", 2},
                  {"mnugriddelete", "1209", 6},
                  {"mnugridprint", "1240", 4},
                  {"mnukopieren", "1219", 3},
                  {"mnugridexport", "1226", 5},
                  {"mnugridset", "2334", 10},
                  {nullptr, nullptr, 0},
                  {"mnugridcancel", "1113", 0},
              });
    menus << buildMenu("mnuresgrid", "Res",
              {
                  {"mnures1", "Copy from L1", 101},
                  {"mnures2", "Copy from L2", 102},
                  {"mnures3", "Copy from L3", 103, true, false},
                  {"mnures4", "Copy from L4", 104, true, false},
                  {"mnurescancel", "Cancel", -1},
              });
    return menus;
}

} // namespace kavrel::shell
