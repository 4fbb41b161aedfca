#pragma once

#include <QList>

class QMenu;

namespace kavrel::shell {

/// Builds the popup menus "mnuAction", "mnugrid" and "mnuresgrid", their captions
/// translated. Each entry sets `MenuChoice`. The caller owns the menus.
QList<QMenu*> BuildPopupMenus();

} // namespace kavrel::shell
