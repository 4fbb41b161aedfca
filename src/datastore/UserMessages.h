#pragma once

#include <QString>

#include <functional>

namespace kavrel::datastore {

enum class MessageIcon { Information, Warning, Error, Question };

/// Message boxes raised by code without widgets. The editor installs a handler
/// that shows a real box; without one the text goes to standard error.
using MessageHandler = std::function<void(MessageIcon, const QString& title, const QString& text)>;

void SetMessageHandler(MessageHandler handler);

/// Numbered texts for those messages in the program language. Without a lookup (the
/// command line, tests of this layer) the fallback is used.
using TextLookup = std::function<QString(int number)>;
void SetTextLookup(TextLookup lookup);
QString MessageText(int number, const QString& fallback);
void ShowMessage(MessageIcon icon, const QString& title, const QString& text);

} // namespace kavrel::datastore
