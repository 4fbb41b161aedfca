#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kavrel::shell {

enum class MsgIcon { None, Information, Warning, Critical, Question };
enum class MsgButtons { Ok, YesNo, YesNoCancel, OkCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

/// A message box over the main window. Tests script the answers: while an
/// answer hook is set, no box is shown and the hook decides.
MsgAnswer ShowMsg(const QString& text, const QString& title, MsgIcon icon = MsgIcon::Information,
    MsgButtons buttons = MsgButtons::Ok, QWidget* parent = nullptr);

struct ShownMessage
{
    QString text;
    QString title;
    MsgIcon icon;
    MsgButtons buttons;
};
using MsgHook = std::function<MsgAnswer(const ShownMessage&)>;
void SetMsgHook(MsgHook hook);

/// Routes the message boxes of the logic layer into ShowMsg.
void InstallMessageHandler();

} // namespace kavrel::shell
