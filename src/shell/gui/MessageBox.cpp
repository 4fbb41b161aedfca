/*
 * Shows message boxes over the main window and connects the data layer's text lookup and message
 * callbacks to them. ShowMsg decides in a fixed order: first the answer hook set through
 * SetMsgHook, then the KAVREL_NONINTERACTIVE environment variable, and only then a modal
 * QMessageBox. toIcon and toButtons translate the program's icon and button enums into Qt's.
 * InstallMessageHandler registers two lambdas with the data layer: one turns a text number into
 * its text, and the other shows the data layer's messages through ShowMsg.
 */
#include "shell/gui/MessageBox.h"

#include "datastore/UserMessages.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/MainServices.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace kavrel::shell {

namespace {
    // The hook lives in a function-local static, so it exists on first use whatever the static
    // initialisation order is. An empty function means that no hook is set.
    MsgHook& hook()
    {
        static MsgHook h;
        return h;
    }

    // MsgIcon::None, and any value outside the listed cases, falls through to NoIcon.
    QMessageBox::Icon toIcon(MsgIcon icon)
    {
        switch (icon) {
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Critical:
            return QMessageBox::Critical;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::None:
            break;
        }
        return QMessageBox::NoIcon;
    }

    // MsgButtons::Ok, and any unlisted value, gives a single OK button.
    QMessageBox::StandardButtons toButtons(MsgButtons buttons)
    {
        switch (buttons) {
        case MsgButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MsgButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MsgButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MsgButtons::Ok:
            break;
        }
        return QMessageBox::Ok;
    }
} // namespace

// Passing an empty function removes the hook, so later calls show real boxes again.
void SetMsgHook(MsgHook h)
{
    hook() = std::move(h);
}

MsgAnswer ShowMsg(
    const QString& text, const QString& title, MsgIcon icon, MsgButtons buttons, QWidget* parent)
{
    // The hook is checked before the environment variable, so a test hook decides even in a
    // non-interactive run.
    if (hook()) {
        return hook()(ShownMessage { text, title, icon, buttons });
    }
    if (qEnvironmentVariableIsSet("KAVREL_NONINTERACTIVE")) {
        // Scripted runs: the text goes to standard error and the safe answer is taken.
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        // The button set decides the answer: Ok gives Ok, YesNo gives No, and YesNoCancel and
        // OkCancel give Cancel.
        return buttons == MsgButtons::Ok   ? MsgAnswer::Ok
            : buttons == MsgButtons::YesNo ? MsgAnswer::No
                                           : MsgAnswer::Cancel;
    }
    // Without a parent the box is owned by the main window. When MainWindow() returns nullptr, the
    // box has no parent and appears on its own.
    QMessageBox box(toIcon(icon), title, text, toButtons(buttons), parent ? parent : MainWindow());
    // Pops one override-cursor level, so a wait cursor pushed by the caller does not sit over the
    // box while the user answers.
    QApplication::restoreOverrideCursor();
    // Ok, and any result not listed below, maps to MsgAnswer::Ok.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    case QMessageBox::Cancel:
        return MsgAnswer::Cancel;
    default:
        return MsgAnswer::Ok;
    }
}

void InstallMessageHandler()
{
    // GetResText returns the bare number when the table lacks it, and that is what is tested here.
    // For example, number 1234 missing from the table comes back as "1234". The built-in text is
    // then looked up under 1234 plus the current language offset, and each "^L" in it becomes a
    // line break followed by a space.
    datastore::SetTextLookup([](int number) {
        QString text = GetResText(number);
        if (text == QString::number(number)) {
            // A texts table that lacks the number (the one being created at this
            // moment, or one from before the text): the built-in text, never a bare number.
            bool exists = false;
            const QString builtIn = BuiltInText(number + AppState::current().texts.languageOffset, &exists);
            if (exists && !builtIn.isEmpty()) {
                text = builtIn;
                text.replace(QStringLiteral("^L"), QStringLiteral("\n "));
            }
        }
        return text;
    });
    // Error maps to Critical, while Information and any unlisted icon stay Information. The answer
    // from ShowMsg is discarded, so these boxes only inform.
    datastore::SetMessageHandler([](datastore::MessageIcon icon, const QString& title, const QString& text) {
        MsgIcon mapped = MsgIcon::Information;
        switch (icon) {
        case datastore::MessageIcon::Warning:
            mapped = MsgIcon::Warning;
            break;
        case datastore::MessageIcon::Error:
            mapped = MsgIcon::Critical;
            break;
        case datastore::MessageIcon::Question:
            mapped = MsgIcon::Question;
            break;
        case datastore::MessageIcon::Information:
            break;
        }
        ShowMsg(text, title, mapped);
    });
}

} // namespace kavrel::shell
