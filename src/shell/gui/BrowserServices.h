#pragma once

#include <QString>

namespace kavrel::shell {

/// What other windows ask of the overview browser: they refresh it before they
/// close. The browser registers itself while it exists; without one (tests, the
/// launcher) `Browser()` is nullptr and callers skip the refresh.
class BrowserServices
{
public:
    virtual ~BrowserServices() = default;
    /// Rebuilds the tree, keeping the table in use selected (the first table when
    /// there is none yet).
    virtual void LoadTree() = 0;
    /// Loads a table into the upper grid; `filter` goes before the order clause.
    virtual void LoadGrid(const QString& table, const QString& filter, int selector) = 0;
    /// Reloads the current search table filtered by the text.
    virtual void ShowSearch(const QString& text) = 0;
    /// Selects the first row after `startRow` whose grid column `column` holds `SearchText`.
    virtual void Search(int startRow, int column, int condition) = 0;
    /// The text of the quick search box ("" when empty).
    virtual QString searchBoxText() const = 0;
    /// Table of the upper grid.
    virtual QString gridTable() const = 0;
};

void RegisterBrowser(BrowserServices* browser);
/// The registered browser, or nullptr.
BrowserServices* Browser();

} // namespace kavrel::shell
