#pragma once

namespace kavrel::shell {

/// What the record editor is asked to do (`AppState::editMode`); the values are
/// the stored codes, so they compare with the plain integers windows hand on.
struct EditMode
{
    enum : int {
        Browsing = -1, ///< the browser shows rows; nothing is being edited
        Change = 0, ///< change the existing record
        New = 1, ///< create a new record
        Copy = 3, ///< copy the record into a new one
    };
};

} // namespace kavrel::shell
