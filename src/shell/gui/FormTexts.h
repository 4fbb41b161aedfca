#pragma once

class QString;
class QWidget;

namespace kavrel::shell {

/// Translates a window: its title and, for every child in creation order, the
/// captions, texts and tool tips that begin with a non-zero number ("1210" becomes
/// text 1210; "Grid", "-" and "exit" stay). Menus and toolbar actions included;
/// rich text boxes take the raw built-in text of the number itself.
///
/// The number behind each translated property is remembered on the object, so a
/// second call (after the text source changed) translates again, while a property
/// the window has since set itself is left alone.
void LoadFormTexts(QWidget* window);

/// The numeric value of the leading digits of a caption (blanks before them
/// ignored); 0 when there are none or the value is no text number.
int CaptionNumber(const QString& caption);

} // namespace kavrel::shell
