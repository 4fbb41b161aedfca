#pragma once

#include <QString>

#include <functional>

namespace kavrel::datastore {

enum class MessageIcon { Information, Warning, Error, Question };

/// Message boxes raised by code without widgets. The editor installs a handler
/// that shows a real box; without one the text goes to standard error.
using MessageHandler = std::function<void(MessageIcon, const QString& title, const QString& text)>;

void SetMessageHandler(MessageHandler handler);
void ShowMessage(MessageIcon icon, const QString& title, const QString& text);

} // namespace kavrel::datastore
