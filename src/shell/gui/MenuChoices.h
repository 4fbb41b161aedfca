#pragma once

namespace kavrel::shell {

/// The values the popup menus' entries put into `AppState::menuChoice`; 0 is
/// also what a menu closed without a choice leaves.
struct MenuChoice
{
    enum : int {
        Unchanged = -1, ///< the entry leaves the value as it is
        Cancel = 0,

        // "mnugrid": the browser's grid rows
        GridChange = 1,
        GridNew = 2,
        GridCopy = 3,
        GridPrint = 4,
        GridMoveArticles = 5,
        GridDelete = 6,
        GridScaleConfig = 10,

        // "mnuAction"
        ActionChange = 1,
        ActionNew = 2,
        ActionDelete = 3,
        ActionArticleList = 4,
        ActionPromotion = 5,
        ActionCopy = 6,
        ActionNewIngredients = 10,
        ActionNewArticle = 11,

        // "mnuresgrid": the text editor's grid
        CopyFromL1 = 101,
        CopyFromL2 = 102,
        CopyFromL3 = 103,
        CopyFromL4 = 104,
    };
};

} // namespace kavrel::shell
